import { Database, Monitor, Moon, Sun } from "lucide-react";
import { useEffect, useState, type ComponentType } from "react";
import { Card } from "@/components/ui/card";
import { inputClass } from "@/components/ui/field";
import { useSettings } from "@/lib/api/get-settings";
import { useSystemInfo } from "@/lib/api/get-system-info";
import { useUpdateSettings } from "@/lib/api/update-settings";
import { errorMessage, reportingFailure } from "@/lib/errors";
import { FailureNote } from "@/components/ui/failure-note";
import { LOCALES, type Locale } from "@/lib/i18n";
import { useLanguage } from "@/lib/i18n/language-context";
import { useTheme, type ThemePreference } from "@/lib/theme";
import { clearBackupOutcome, runBackupExport, useBackupExport, watchBackupExport } from "@/lib/backup-export";
import type { BackupMessage, ImportMode } from "@/lib/types/backup";
import type { CardMessage } from "@/lib/types/card-message";
import { useImportBackup } from "../api/import-backup";
import { EMPTY_SETTINGS_SLOTS, type SettingsSlots } from "./settings-slots";
import { LoadingField, LoadingFigure } from "@/components/ui/loading-placeholder";
import { ReadGate } from "@/components/ui/read-failure";
import { readState } from "@/lib/react-query";

const THEME_CHOICES: { value: ThemePreference; label: string; icon: typeof Sun }[] = [
  { value: "light", label: "淺色", icon: Sun },
  { value: "dark", label: "深色", icon: Moon },
  { value: "system", label: "跟隨系統", icon: Monitor },
];

const LOCALE_LABELS: Record<Locale, string> = {
  "zh-TW": "繁體中文（台灣）",
  "zh-CN": "简体中文",
  "en-US": "English (US)",
};

function PreferencesCard({ BaseCurrency }: { BaseCurrency: ComponentType | null }) {
  const { dict } = useLanguage();
  const { preference, setPreference } = useTheme();
  const settings = useSettings();
  const updateSettings = useUpdateSettings();
  const storedLocale = settings.data?.locale ?? "zh-TW";
  // A refused change keeps the stored language chosen and says why under the select.
  const [localeError, setLocaleError] = useState<string | null>(null);

  return (
    <Card title={dict.settings.preferences}>
      {/* The theme switch takes the width its three labels need; the two selects share the rest. */}
      <div className="grid gap-5 sm:grid-cols-[auto_minmax(0,1fr)_minmax(0,1fr)]">
        <div className={BaseCurrency ? "" : "sm:col-span-2"}>
          <div className="mb-2 text-sm font-medium text-slate-600">介面外觀（深色模式）</div>
          <div
            className="inline-flex w-full rounded-xl border border-slate-200 bg-slate-50 p-1"
            role="group"
            aria-label="介面外觀（深色模式）"
          >
            {THEME_CHOICES.map(({ value, label, icon: Icon }) => {
              const active = preference === value;
              return (
                <button
                  key={value}
                  type="button"
                  aria-pressed={active}
                  data-theme-choice={value}
                  onClick={() => setPreference(value)}
                  className={`flex flex-1 items-center justify-center gap-1.5 whitespace-nowrap rounded-lg px-3 py-2 text-sm font-medium transition ${
                    active ? "bg-teal-600 text-white shadow-sm" : "text-slate-600 hover:text-slate-900"
                  }`}
                >
                  <Icon size={15} aria-hidden="true" />
                  {label}
                </button>
              );
            })}
          </div>
        </div>
        <div>
          <label className="block">
            <span className="mb-2 block text-sm font-medium text-slate-600">{dict.settings.localeLabel}</span>
            <ReadGate read={readState(settings)} placeholder={<LoadingField />}>
              <select
                value={storedLocale}
                data-testid="locale-select"
                onChange={(e) => {
                  const locale = e.target.value;
                  void reportingFailure(setLocaleError, dict.common.saveFailed, () => updateSettings.mutateAsync({ locale }));
                }}
                className={inputClass}
              >
                {LOCALES.map((code) => (
                  <option key={code} value={code}>
                    {LOCALE_LABELS[code]}
                  </option>
                ))}
              </select>
            </ReadGate>
          </label>
          <FailureNote message={localeError} className="mt-2" />
        </div>
        {BaseCurrency && <BaseCurrency />}
      </div>
    </Card>
  );
}

function RuntimeCard() {
  const { dict } = useLanguage();
  const infoQuery = useSystemInfo();
  const info = infoQuery.data;
  const rows: [string, string, boolean][] = [
    [dict.settings.runtimeMode, info?.runtime_mode === "mobile" ? "手機本機模式" : dict.settings.desktopLocal, false],
    [dict.settings.coreVersion, `v${info?.version ?? "0.1.0"}`, false],
    [dict.settings.dataDir, info?.data_dir ?? "—", true],
  ];
  // Its own grey bars stand in each row until the answer.
  const rowsList = (
    <dl className="divide-y divide-slate-100">
      {rows.map(([label, value, mono]) => (
        <div key={label} className="flex items-center justify-between gap-4 py-2.5 text-sm">
          <dt className="shrink-0 text-slate-500">{label}</dt>
          <dd
            className={`min-w-0 truncate text-right text-slate-800 ${mono ? "font-mono text-xs" : "font-medium"}`}
            title={infoQuery.isLoading ? undefined : value}
          >
            {/* Not yet answered: no made-up version or mode in the meantime. */}
            {infoQuery.isLoading ? <LoadingFigure className="inline-flex h-5 w-32 align-middle" /> : value}
          </dd>
        </div>
      ))}
    </dl>
  );
  return (
    <Card
      title={dict.settings.runtimeTitle}
      icon={<Database size={18} className="text-teal-700" aria-hidden="true" />}
      testId="runtime-card"
    >
      <ReadGate read={readState(infoQuery)} placeholder={rowsList}>
        {rowsList}
      </ReadGate>
    </Card>
  );
}

export function SettingsScreen({ slots = EMPTY_SETTINGS_SLOTS }: { slots?: SettingsSlots }) {
  const { dict } = useLanguage();
  const [importMode, setImportMode] = useState<ImportMode>("overwrite");
  const [backupMessage, setBackupMessage] = useState<BackupMessage | null>(null);
  const [busy, setBusy] = useState(false);
  const [forcedDisclaimer, setForcedDisclaimer] = useState(false);
  const [lanMessage, setLanMessage] = useState<CardMessage | null>(null);
  const importBackup = useImportBackup();
  const { backupCard: BackupCard, lanCard: LanCard, backupReminderModal: ReminderModal, baseCurrency } = slots;

  // The export lives outside the screen, so that its outcome is not lost when the household leaves it.
  const backupExport = useBackupExport();
  useEffect(() => watchBackupExport(), []);
  const onExport = (): Promise<string | null> => {
    setBackupMessage(null);
    return runBackupExport(dict.common.downloadFailed);
  };

  const onImport = async (file: File) => {
    setBackupMessage(null);
    clearBackupOutcome();
    setBusy(true);
    try {
      const summary = await importBackup.mutateAsync({ file, mode: importMode });
      setBackupMessage({
        text: `還原成功 (${summary.mode})：套用 ${summary.rows_applied} 筆紀錄、還原 ${summary.uploads_restored} 個附件檔`,
        failed: false,
      });
    } catch (err) {
      setBackupMessage({ text: errorMessage(err, "匯入備份失敗"), failed: true });
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="mx-auto max-w-3xl space-y-5">
      <header>
        <h1 className="text-2xl font-bold text-slate-900">{dict.settings.title}</h1>
        <p className="mt-1 text-sm text-slate-500">{dict.settings.subtitle}</p>
      </header>
      {BackupCard && (
        <BackupCard
          message={backupMessage ?? backupExport.outcome}
          busy={busy || backupExport.running}
          importMode={importMode}
          onImportModeChange={setImportMode}
          onExport={onExport}
          onImport={onImport}
          onDisableReminder={() => setForcedDisclaimer(true)}
        />
      )}
      <PreferencesCard BaseCurrency={baseCurrency} />
      {LanCard && <LanCard message={lanMessage} onMessage={setLanMessage} />}
      <RuntimeCard />
      {/* Only for the disclaimer: the frame shows the due reminder itself, and a second copy would sit on it. */}
      {ReminderModal && forcedDisclaimer && (
        <ReminderModal forceDisclaimerOpen onCloseExternal={() => setForcedDisclaimer(false)} />
      )}
    </div>
  );
}
