// The sandbox's whole state: settings, singletons and one list per kind of record.
import type { Rec } from "./records";

export interface SandboxLists {
  pets: Rec[];
  weights: Rec[];
  alerts: Rec[];
  health: Rec[];
  labs: Rec[];
  intakes: Rec[];
  symptoms: Rec[];
  schedules: Rec[];
  careLogs: Rec[];
  inventory: Rec[];
  expenses: Rec[];
  recurring: Rec[];
  comparisons: Rec[];
  foods: Rec[];
  reviews: Rec[];
  wiki: Rec[];
  diary: Rec[];
  clinics: Rec[];
  documents: Rec[];
}

export interface SandboxState {
  settings: Record<string, string>;
  backupReminder: {
    reminder_days: number;
    last_backup_at: string | null;
    disclaimer_accepted_at: string | null;
    is_due: boolean;
    restore_waiting: { files: number; reason: string } | null;
  };
  exchangeRates: {
    base_currency: string;
    rates_to_base: Record<string, number>;
    custom_overrides: Record<string, number>;
    source: string;
    updated_at: string;
  };
  lan: {
    active: boolean;
    lan_url: string | null;
    pair_token: string | null;
    expires_at: string | null;
    qr_payload: string | null;
  };
  lists: SandboxLists;
}
