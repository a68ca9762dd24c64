import type { Dispatch, SetStateAction } from "react";
import { Field, inputClass } from "@/components/ui/field";
import { foodItemName, withPortion } from "@/lib/intake-portion";
import type { FoodItemDto } from "@/lib/types/food";
import { addWater, WATER_STEPS_ML, type QuickIntakeState } from "../quick-log-rules";
import { SubmitButton, Toggle } from "./sheet-controls";
import { LoadingField } from "@/components/ui/loading-placeholder";
import { NumberInput, useFieldRefusals } from "@/components/ui/number-input";
import { ReadGate } from "@/components/ui/read-failure";
import type { ReadState } from "@/lib/react-query";

export function IntakeMode({
  state,
  onChange,
  foods,
  foodsRead,
  intakeHint,
  pending,
}: {
  state: QuickIntakeState;
  /**
   * Takes an update of the state before it: a refused field taken from the sheet with its mode empties itself
   * through its handler of the mode before, which would otherwise bring that mode back.
   */
  onChange: Dispatch<SetStateAction<QuickIntakeState>>;
  foods: readonly FoodItemDto[];
  /** The food library has not answered yet. */
  foodsRead: ReadState;
  intakeHint: string;
  pending: boolean;
}) {
  const set = <K extends keyof QuickIntakeState>(key: K, value: QuickIntakeState[K]) => onChange((s) => ({ ...s, [key]: value }));
  const picked = foods.find((f) => f.id === state.foodId);
  // A refused amount is no amount: the label fills nothing from refused grams, and no step adds to refused water.
  const { isRefused, isRefusedNow, told } = useFieldRefusals<"grams" | "water">();
  const pickFood = (id: string) => {
    const food = foods.find((f) => f.id === id);
    const fillFrom = isRefused("grams") ? undefined : food;
    onChange((s) => (food ? withPortion({ ...s, foodId: id, itemName: foodItemName(food) }, fillFrom) : { ...s, foodId: id }));
  };
  const setGrams = (grams: string) => {
    const fillFrom = isRefusedNow("grams") ? undefined : picked;
    onChange((s) => withPortion({ ...s, grams }, fillFrom));
  };

  return (
    <div className="space-y-3">
      <div className="grid grid-cols-2 gap-2">
        <Toggle active={state.kind === "food"} onClick={() => set("kind", "food")}>
          餵食記錄
        </Toggle>
        <Toggle active={state.kind === "water"} onClick={() => set("kind", "water")}>
          純飲水補給
        </Toggle>
      </div>
      {state.kind === "food" ? (
        <>
          {(!foodsRead.answered || foods.length > 0) && (
            <Field label="從食品庫快選（選填・自動算熱量/含水）">
              <ReadGate read={foodsRead} placeholder={<LoadingField />}>
                <select
                  className={inputClass}
                  value={state.foodId}
                  onChange={(e) => pickFood(e.target.value)}
                  data-testid="quick-food"
                >
                  <option value="">手動輸入品名…</option>
                  {foods.map((food) => (
                    <option key={food.id} value={food.id}>
                      {`${food.brand} · ${food.product_name}`}
                    </option>
                  ))}
                </select>
              </ReadGate>
            </Field>
          )}
          <Field label="品名">
            <input
              className={inputClass}
              value={state.itemName}
              placeholder={intakeHint}
              onChange={(e) => set("itemName", e.target.value)}
            />
          </Field>
          <div className="grid grid-cols-3 gap-2">
            <Field label="份量 (g)">
              <NumberInput
                step={0.1}
                min={0}
                inputMode="decimal"
                className={inputClass}
                placeholder="80"
                value={state.grams}
                onChange={(e) => setGrams(e.target.value)}
                onRefusedChange={told("grams")}
                data-testid="quick-grams"
              />
            </Field>
            <Field label="熱量 (kcal)">
              <NumberInput
                step={0.1}
                min={0}
                inputMode="decimal"
                className={inputClass}
                placeholder="自動算"
                value={state.kcal}
                onChange={(e) => set("kcal", e.target.value)}
                data-testid="quick-kcal"
              />
            </Field>
            <Field label="含水 (ml)">
              <NumberInput
                step={0.1}
                min={0}
                inputMode="decimal"
                className={inputClass}
                placeholder="自動算"
                value={state.ml}
                onChange={(e) => set("ml", e.target.value)}
                data-testid="quick-ml"
              />
            </Field>
          </div>
        </>
      ) : (
        <>
          <div className="flex flex-wrap gap-2">
            {WATER_STEPS_ML.map((ml) => (
              <button
                key={ml}
                type="button"
                disabled={isRefused("water")}
                onClick={() => set("ml", addWater(state.ml, ml))}
                className="rounded-full border border-sky-200 bg-sky-50 px-3 py-1.5 text-sm font-medium text-sky-700 disabled:opacity-50"
              >
                +{ml} ml
              </button>
            ))}
          </div>
          <Field label="飲水量 (ml)">
            <NumberInput
              min={0}
              inputMode="numeric"
              className={inputClass}
              placeholder="例如：80"
              value={state.ml}
              onChange={(e) => set("ml", e.target.value)}
              onRefusedChange={told("water")}
              data-testid="quick-water-ml"
            />
          </Field>
        </>
      )}
      <SubmitButton pending={pending}>立即記錄</SubmitButton>
    </div>
  );
}
