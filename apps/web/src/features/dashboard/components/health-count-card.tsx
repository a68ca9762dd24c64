import { useLanguage } from "@/lib/i18n/language-context";
import type { HealthRecordDto } from "@/lib/types/health";
import { FigureCard } from "./figure-card";

/** Figure card 3: how many health records there are, and the newest one. */
export function HealthCountCard({ records }: { records: HealthRecordDto[] }) {
  const { dict } = useLanguage();
  const newest = records[0];
  return (
    <FigureCard
      title={dict.dashboard.healthCount}
      footer={newest ? `${newest.title} (${newest.recorded_at})` : dict.dashboard.noHealthRecords}
    >
      <span className="text-2xl font-bold tabular-nums text-slate-900">{records.length}</span>
      <span className="text-sm text-slate-500">{dict.dashboard.recordsUnit}</span>
    </FigureCard>
  );
}
