import { useSettings } from "@/lib/api/get-settings";
import { useUpdateSettings } from "@/lib/api/update-settings";
import { useLanguage } from "@/lib/i18n/language-context";

const BASE_CURRENCIES: readonly { value: string; label: string }[] = [
  { value: "TWD", label: "TWD (NT$)" },
  { value: "CNY", label: "CNY (¥)" },
  { value: "USD", label: "USD ($)" },
  { value: "JPY", label: "JPY (¥)" },
  { value: "HKD", label: "HKD (HK$)" },
];

/** The settings screen's base-currency choice; a change only refreshes the settings. */
export function BaseCurrencySelect() {
  const { dict } = useLanguage();
  const settings = useSettings();
  const updateSettings = useUpdateSettings();
  const value = settings.data?.base_currency ?? "TWD";

  return (
    <label className="block">
      <span className="mb-2 block text-sm font-medium text-slate-600">{dict.settings.currencyLabel}</span>
      <select
        value={value}
        data-testid="base-currency-select"
        onChange={(e) => updateSettings.mutate({ base_currency: e.target.value })}
        className="w-full rounded-xl border border-slate-200 bg-white px-3 py-2.5 text-sm text-slate-800 outline-none focus:border-teal-500 focus:ring-2 focus:ring-teal-100"
      >
        {BASE_CURRENCIES.map((c) => (
          <option key={c.value} value={c.value}>
            {c.label}
          </option>
        ))}
      </select>
    </label>
  );
}
