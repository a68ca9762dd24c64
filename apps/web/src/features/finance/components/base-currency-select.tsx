import { useState } from "react";
import { ChoiceSelect } from "@/components/ui/choice-select";
import { FailureNote } from "@/components/ui/failure-note";
import { reportingFailure } from "@/lib/errors";
import type { Choice } from "@/lib/choices";
import { useSettings } from "@/lib/api/get-settings";
import { useUpdateSettings } from "@/lib/api/update-settings";
import { useLanguage } from "@/lib/i18n/language-context";
import { LoadingField } from "@/components/ui/loading-placeholder";
import { ReadGate } from "@/components/ui/read-failure";
import { readState } from "@/lib/react-query";

const BASE_CURRENCIES: readonly Choice[] = [
  { value: "TWD", label: "TWD (NT$)" },
  { value: "CNY", label: "CNY (¥)" },
  { value: "USD", label: "USD ($)" },
  { value: "JPY", label: "JPY (¥)" },
  { value: "HKD", label: "HKD (HK$)" },
];

/**
 * The settings screen's base-currency choice; a change only refreshes the settings. A refused change keeps the
 * stored currency chosen and says why under the select.
 */
export function BaseCurrencySelect() {
  const { dict } = useLanguage();
  const settings = useSettings();
  const updateSettings = useUpdateSettings();
  const value = settings.data?.base_currency ?? "TWD";
  const [error, setError] = useState<string | null>(null);

  // The reason stands outside the label, so it does not become part of the select's name.
  return (
    <div>
      <label className="block">
        <span className="mb-2 block text-sm font-medium text-slate-600">{dict.settings.currencyLabel}</span>
        <ReadGate read={readState(settings)} placeholder={<LoadingField className="h-[42px] w-full" />}>
          <ChoiceSelect
            value={value}
            choices={BASE_CURRENCIES}
            onValue={(v) =>
              void reportingFailure(setError, dict.common.saveFailed, () => updateSettings.mutateAsync({ base_currency: v }))
            }
            data-testid="base-currency-select"
            className="w-full rounded-xl border border-slate-200 bg-white px-3 py-2.5 text-sm text-slate-800 outline-none focus:border-teal-500 focus:ring-2 focus:ring-teal-100"
          />
        </ReadGate>
      </label>
      <FailureNote message={error} className="mt-2" />
    </div>
  );
}
