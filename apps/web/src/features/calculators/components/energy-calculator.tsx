import { Scale } from "lucide-react";
import { useMemo, useState } from "react";
import { Card } from "@/components/ui/card";
import { Field, inputClass } from "@/components/ui/field";
import { ENERGY_FACTORS, calculateEnergyRequirement } from "@/lib/nutrition";
import type { PetWithSummary } from "@/lib/types/pet";
import { gridText } from "@/lib/number-grid";
import { useFirstKnown } from "@/lib/use-first-known";
import { NumberInput, useFieldRefusals } from "@/components/ui/number-input";

const FALLBACK_FACTOR = "cat_neutered";
const DEFAULT_WEIGHT = "4.2";
const WEIGHT_RULE = { step: 0.1, min: 0.2 } as const;

// Stored kilograms can run to many places (a weight entered in pounds): shown on the field's own grid.
const petWeight = (pet: PetWithSummary | null) =>
  pet?.latest_weight_kg ? gridText(pet.latest_weight_kg, WEIGHT_RULE) : DEFAULT_WEIGHT;
const petFactor = (pet: PetWithSummary | null) => (pet?.species === "dog" ? "dog_neutered" : FALLBACK_FACTOR);

export function EnergyCalculator({ pet }: { pet: PetWithSummary | null }) {
  // Taken from the pet once, when the screen opens (or when the pet list first answers, for fields not
  // yet touched); a later pet change keeps what is shown.
  const [weight, setWeight] = useState(() => petWeight(pet));
  const [factorId, setFactorId] = useState(() => petFactor(pet));
  useFirstKnown(pet, (known) => {
    setWeight((w) => (w === DEFAULT_WEIGHT ? petWeight(known) : w));
    setFactorId((f) => (f === FALLBACK_FACTOR ? petFactor(known) : f));
  });
  const [kcal, setKcal] = useState("380");
  const { isRefused, told } = useFieldRefusals<"weight" | "kcal">();

  const factor = (ENERGY_FACTORS.find((f) => f.id === factorId) ?? ENERGY_FACTORS.find((f) => f.id === FALLBACK_FACTOR)!).factor;
  // A refused weight gives no result, a refused energy density no grams.
  const result = useMemo(
    () =>
      calculateEnergyRequirement(
        isRefused("weight") ? Number.NaN : Number(weight),
        factor,
        kcal.trim() === "" || isRefused("kcal") ? undefined : Number(kcal),
      ),
    [weight, factor, kcal, isRefused],
  );

  return (
    <div className="grid gap-4 md:grid-cols-2">
      <Card title="輸入體重與生命階段">
        <div className="space-y-3">
          <Field label="目標體重 (kg)">
            <NumberInput
              step={WEIGHT_RULE.step}
              min={WEIGHT_RULE.min}
              inputMode="decimal"
              className={inputClass}
              value={weight}
              onChange={(e) => setWeight(e.target.value)}
              onRefusedChange={told("weight")}
            />
          </Field>
          <Field label="物種與生命階段係數">
            <select className={inputClass} value={factorId} onChange={(e) => setFactorId(e.target.value)}>
              {ENERGY_FACTORS.map((f) => (
                <option key={f.id} value={f.id}>
                  {f.label}（× {f.factor}）
                </option>
              ))}
            </select>
          </Field>
          <Field label="飼料 / 罐頭熱量（kcal / 100g，選填用於反推克數）">
            <NumberInput
              step={1}
              min={1}
              inputMode="numeric"
              placeholder="乾糧約 360–420，主食罐約 80–120"
              className={inputClass}
              value={kcal}
              onChange={(e) => setKcal(e.target.value)}
              onRefusedChange={told("kcal")}
            />
          </Field>
        </div>
      </Card>
      <Card title="每日熱量與餵食建議" testId="energy-result">
        {result ? (
          <div className="space-y-3">
            <div className="rounded-xl border border-slate-200 px-4 py-3">
              <div className="text-xs text-slate-500">靜止能量需求 RER (70 × kg^0.75)</div>
              <div className="text-2xl font-bold text-slate-900" data-testid="energy-rer">
                {result.rerKcal} <span className="text-sm font-medium text-slate-500">kcal / 天</span>
              </div>
            </div>
            <div className="rounded-xl bg-teal-50 px-4 py-3">
              <div className="text-xs text-teal-700">每日總能量需求 DER（係數 × {factor}）</div>
              <div className="text-2xl font-bold text-teal-900" data-testid="energy-der">
                {result.derKcal} <span className="text-sm font-medium text-teal-700">kcal / 天</span>
              </div>
            </div>
            {result.dailyFoodGrams !== null && (
              <div
                className="flex items-center justify-between gap-3 rounded-xl border border-amber-200 bg-amber-50 px-4 py-3"
                data-testid="energy-grams"
              >
                <span className="flex items-center gap-2 text-sm text-amber-900">
                  <Scale size={16} aria-hidden="true" />依 {kcal} kcal/100g 反推每日餵食量
                </span>
                <span className="text-lg font-bold text-amber-900">{result.dailyFoodGrams} g / 天</span>
              </div>
            )}
          </div>
        ) : (
          <p className="text-sm text-rose-600">請輸入有效體重。</p>
        )}
      </Card>
    </div>
  );
}
