import { Stethoscope } from "lucide-react";
import { Card } from "@/components/ui/card";
import { ageText } from "@/lib/formatters";
import { fillTemplate } from "@/lib/i18n";
import { useLanguage } from "@/lib/i18n/language-context";
import type { PetWithSummary } from "@/lib/types/pet";
import type { HealthRecordDto } from "@/lib/types/health";
import type { CanOpen, Navigate } from "../dashboard-nav";
import { ReadGate } from "@/components/ui/read-failure";
import type { ReadState } from "@/lib/react-query";

/** The five newest health records. */
export function RecentHealthCard({
  pet,
  records,
  read,
  onNavigate,
  canOpen,
}: {
  pet: PetWithSummary;
  records: HealthRecordDto[];
  read: ReadState;
  onNavigate: Navigate;
  canOpen: CanOpen;
}) {
  const { dict, locale } = useLanguage();
  const types = dict.healthType as Record<string, string>;
  return (
    <Card
      testId="recent-health"
      title={dict.dashboard.recentHealth}
      icon={<Stethoscope size={18} className="shrink-0 text-teal-700" />}
      action={
        canOpen("growth") && (
          <button
            type="button"
            onClick={() => onNavigate("growth")}
            className="shrink-0 text-sm font-medium text-teal-700 hover:underline"
          >
            {dict.common.viewAll}
          </button>
        )
      }
    >
      <ReadGate read={read}>
        {records.length === 0 ? (
          <p className="py-4 text-center text-sm text-slate-400">{dict.dashboard.noHealthRecords}</p>
        ) : (
          <ul className="divide-y divide-slate-100">
            {records.slice(0, 5).map((record) => {
              const detail = [record.clinic_name, record.dosage].filter(Boolean).join("・");
              return (
                <li key={record.id} className="flex items-start justify-between gap-3 py-2.5">
                  <div className="min-w-0">
                    <div className="flex flex-wrap items-center gap-2">
                      <span className="rounded-full bg-teal-50 px-2 py-0.5 text-[11px] font-medium text-teal-700">
                        {types[record.record_type] ?? record.record_type}
                      </span>
                      <span className="truncate text-sm font-medium text-slate-800">{record.title}</span>
                    </div>
                    {detail && <div className="mt-0.5 truncate text-xs text-slate-400">{detail}</div>}
                  </div>
                  <div className="shrink-0 text-right text-xs tabular-nums text-slate-500">
                    <div>{record.recorded_at}</div>
                    {pet.birth_date && (
                      <div className="text-slate-400">
                        {fillTemplate(dict.dashboard.ageAtRecord, {
                          age: ageText(pet.birth_date, record.recorded_at.slice(0, 10), locale),
                        })}
                      </div>
                    )}
                  </div>
                </li>
              );
            })}
          </ul>
        )}
      </ReadGate>
    </Card>
  );
}
