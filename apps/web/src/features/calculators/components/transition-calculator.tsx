import { useMemo, useState } from "react";
import { Card } from "@/components/ui/card";
import { Field, inputClass } from "@/components/ui/field";
import { localDateText } from "@/lib/formatters";
import { buildTransitionPlan } from "@/lib/nutrition";
import { NumberInput, useFieldRefusals } from "@/components/ui/number-input";

export function TransitionCalculator() {
  const [grams, setGrams] = useState("60");
  const [start, setStart] = useState(() => localDateText());
  const { isRefused, told } = useFieldRefusals<"grams">();
  // A refused amount plans nothing, as an empty one.
  const plan = useMemo(() => buildTransitionPlan(isRefused("grams") ? 0 : Number(grams), start), [grams, start, isRefused]);

  return (
    <Card>
      <div className="mb-4 grid gap-3 sm:grid-cols-2">
        <Field label="每日總餵食量 (克 g)">
          <NumberInput
            min={1}
            step={1}
            inputMode="numeric"
            className={inputClass}
            value={grams}
            onChange={(e) => setGrams(e.target.value)}
            onRefusedChange={told("grams")}
          />
        </Field>
        <Field label="換糧起始日">
          <input type="date" className={inputClass} value={start} onChange={(e) => setStart(e.target.value)} />
        </Field>
      </div>
      {/* Focusable, so that a keyboard can scroll the table sideways on a phone: it holds no control of its own. */}
      <div className="overflow-x-auto" tabIndex={0} role="region" aria-label="換糧進度表">
        <table className="w-full min-w-[28rem] text-sm" data-testid="transition-table">
          <thead>
            <tr className="border-b border-slate-200 text-left text-xs text-slate-500">
              <th className="py-2 pr-3 font-medium">階段</th>
              <th className="py-2 pr-3 font-medium">日期</th>
              <th className="py-2 pr-3 font-medium">新舊比例</th>
              <th className="py-2 pr-3 text-right font-medium">新糧克數</th>
              <th className="py-2 text-right font-medium">舊糧克數</th>
            </tr>
          </thead>
          <tbody className="divide-y divide-slate-100">
            {plan.map((row) => (
              <tr key={row.day}>
                <td className="py-2 pr-3 font-medium text-slate-800">
                  第 {row.day} 天{row.day === 8 ? "起" : ""}
                </td>
                <td className="py-2 pr-3 text-slate-600">{row.date}</td>
                <td className="py-2 pr-3">
                  <span className="rounded-full bg-teal-50 px-2 py-0.5 text-xs font-medium text-teal-700">
                    新 {row.newPct}% / 舊 {row.oldPct}%
                  </span>
                </td>
                <td className="py-2 pr-3 text-right font-semibold text-slate-900">{row.newGrams} g</td>
                <td className="py-2 text-right text-slate-600">{row.oldGrams} g</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </Card>
  );
}
