import { useMemo, useState } from "react";
import { Card } from "@/components/ui/card";
import { Field, inputClass } from "@/components/ui/field";
import { convertDryMatter } from "@/lib/nutrition";
import { NumberInput, useFieldRefusals } from "@/components/ui/number-input";

const FIELDS = [
  ["moisture", "水分 (%) *"],
  ["protein", "粗蛋白 (%)"],
  ["fat", "粗脂肪 (%)"],
  ["fiber", "粗纖維 (%)"],
  ["ash", "粗灰分 (%)"],
  ["calcium", "鈣 Ca (%)"],
  ["phosphorus", "磷 P (%)"],
] as const;
type FieldId = (typeof FIELDS)[number][0];

const INITIAL: Record<FieldId, string> = {
  moisture: "78",
  protein: "11.5",
  fat: "5.5",
  fiber: "0.5",
  ash: "2.0",
  calcium: "0.30",
  phosphorus: "0.24",
};

function percent(value: number | null): string {
  return value === null ? "—" : `${value}%`;
}

export function DmbCalculator() {
  const [values, setValues] = useState(INITIAL);
  const { isRefused, told } = useFieldRefusals<FieldId>();
  const result = useMemo(() => {
    /** An empty or refused nutrient is missing; anything else is its number. */
    const optional = (id: FieldId): number | undefined =>
      values[id].trim() === "" || isRefused(id) ? undefined : Number(values[id]);
    return convertDryMatter({
      // An empty moisture counts as 0 %; a refused one gives no result.
      moisturePct: isRefused("moisture") ? Number.NaN : Number(values.moisture),
      proteinPct: optional("protein"),
      fatPct: optional("fat"),
      fiberPct: optional("fiber"),
      ashPct: optional("ash"),
      calciumPct: optional("calcium"),
      phosphorusPct: optional("phosphorus"),
    });
  }, [values, isRefused]);

  const tiles: [string, number | null][] = result
    ? [
        ["粗蛋白 (DMB)", result.proteinDmb],
        ["粗脂肪 (DMB)", result.fatDmb],
        ["粗纖維 (DMB)", result.fiberDmb],
        ["粗灰分 (DMB)", result.ashDmb],
        ["推估碳水 (DMB)", result.carbDmb],
        ["磷含量 (DMB)", result.phosphorusDmb],
      ]
    : [];

  return (
    <div className="grid gap-4 md:grid-cols-2">
      <Card title="輸入包裝營養標示 (%)">
        <p className="-mt-1 mb-3 text-xs text-slate-500">填入主食罐或乾糧包裝上的保證成分分析（As-Fed %）</p>
        <div className="grid grid-cols-2 gap-3">
          {FIELDS.map(([id, label]) => (
            <Field key={id} label={label}>
              <NumberInput
                step={0.01}
                min={0}
                max={100}
                inputMode="decimal"
                className={inputClass}
                value={values[id]}
                onChange={(e) => setValues((v) => ({ ...v, [id]: e.target.value }))}
                onRefusedChange={told(id)}
              />
            </Field>
          ))}
        </div>
      </Card>
      <Card title="乾物質基準（DMB）換算結果" testId="dmb-result">
        {result ? (
          <div className="space-y-3">
            <div className="flex items-baseline justify-between rounded-xl bg-teal-50 px-4 py-3">
              <span className="text-sm font-medium text-teal-800">乾物質總占比 (Dry Matter)</span>
              <span className="text-xl font-bold text-teal-900" data-testid="dmb-dry-matter">
                {result.dryMatterPct}%
              </span>
            </div>
            <div className="grid grid-cols-2 gap-2 sm:grid-cols-3">
              {tiles.map(([label, value]) => (
                <div key={label} className="rounded-xl border border-slate-200 px-3 py-2" data-testid="dmb-tile">
                  <div className="text-xs text-slate-500">{label}</div>
                  <div className="text-lg font-semibold text-slate-900">{percent(value)}</div>
                </div>
              ))}
            </div>
            {result.caPRatio !== null && (
              <div
                className="flex items-center justify-between gap-3 rounded-xl border border-amber-200 bg-amber-50 px-4 py-3"
                data-testid="dmb-ratio"
              >
                <div>
                  <div className="text-sm font-medium text-amber-900">鈣磷比 (Ca : P)</div>
                  <div className="text-xs text-amber-700">一般成貓狗建議落於 1.1 : 1 ～ 1.4 : 1</div>
                </div>
                <span className="text-lg font-bold text-amber-900">{result.caPRatio} : 1</span>
              </div>
            )}
          </div>
        ) : (
          <p className="text-sm text-rose-600">請輸入有效的水分百分比（小於 100%）。</p>
        )}
      </Card>
    </div>
  );
}
