import { BackupCard } from "@/features/backup/components/backup-card";
import { BackupReminderModal } from "@/features/backup/components/backup-reminder-modal";
import { LanPhoneCard } from "@/features/lan-sync/components/lan-phone-card";
import { BaseCurrencySelect } from "@/features/finance/components/base-currency-select";
import { EMPTY_SETTINGS_SLOTS, type SettingsSlots } from "@/features/settings/components/settings-slots";

/**
 * Cards mounted on the settings screen by other modules: the backup card and its reminder modal, the
 * phone pairing card and the base-currency choice. Each module fills its place when it arrives.
 */
export const settingsSlots: SettingsSlots = {
  ...EMPTY_SETTINGS_SLOTS,
  backupCard: BackupCard,
  backupReminderModal: BackupReminderModal,
  lanCard: LanPhoneCard,
  baseCurrency: BaseCurrencySelect,
};
