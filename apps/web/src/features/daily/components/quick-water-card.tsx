import { Droplets } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { FailureNote } from "@/components/ui/failure-note";
import { QUICK_WATER_ML } from "../daily-rules";

export function QuickWaterCard({
  date,
  pending,
  onAdd,
  error,
}: {
  date: string;
  pending: boolean;
  onAdd(ml: number): void;
  /** Why the last drink was not stored. */
  error: string | null;
}) {
  return (
    <Card title="一鍵快速補水" icon={<Droplets size={16} className="text-sky-600" aria-hidden="true" />} testId="quick-water">
      <p className="text-xs text-slate-500">點擊即可直接記入 {date} 飲水總量，適合腎貓或泌尿道照護日常追蹤。</p>
      <div className="mt-3 flex flex-wrap gap-2">
        {QUICK_WATER_ML.map((ml) => (
          <Button key={ml} variant="secondary" size="sm" disabled={pending} onClick={() => onAdd(ml)}>
            +{ml} ml
          </Button>
        ))}
      </div>
      <FailureNote message={error} className="mt-3" />
    </Card>
  );
}
