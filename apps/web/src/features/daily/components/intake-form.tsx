import { Plus, Utensils } from "lucide-react";
import type { FormEvent } from "react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Field, inputClass } from "@/components/ui/field";
import type { FoodItemDto } from "@/lib/types/food";
import { foodItemName, withPortion } from "@/lib/intake-portion";
import { estimateNote, foodOptionLabel, INTAKE_TYPES, type IntakeFormState } from "../daily-rules";
import { submittedNumbersHold } from "@/lib/number-grid";
import { LoadingField } from "@/components/ui/loading-placeholder";
import { FailureNote } from "@/components/ui/failure-note";
import { NumberInput, useFieldRefusals } from "@/components/ui/number-input";
import { ReadGate } from "@/components/ui/read-failure";
import type { ReadState } from "@/lib/react-query";

const NAME_HINTS: Record<string, string> = {
  water: "例如：換水、補水、泡水",
  supplement: "例如：鈣粉 / D3、益生菌、排毛粉",
};

export function IntakeForm({
  form,
  onChange,
  foods,
  foodsRead,
  intakeHint,
  pending,
  onSubmit,
  error,
}: {
  form: IntakeFormState;
  onChange(form: IntakeFormState): void;
  foods: readonly FoodItemDto[];
  /** The food library has not answered yet. */
  foodsRead: ReadState;
  intakeHint: string;
  pending: boolean;
  onSubmit(): void;
  /** Why the last save did not go through. */
  error: string | null;
}) {
  const set = <K extends keyof IntakeFormState>(key: K, value: IntakeFormState[K]) => onChange({ ...form, [key]: value });
  const picked = foods.find((f) => f.id === form.foodId);
  const isFood = form.intakeType === "food";
  // Refused grams are no amount: the label gives nothing for them.
  const { isRefused, isRefusedNow, told } = useFieldRefusals<"grams">();
  const note = isFood && !isRefused("grams") ? estimateNote(picked, form.grams) : null;

  const pickFood = (id: string) => {
    const food = foods.find((f) => f.id === id);
    if (!food) {
      onChange({ ...form, foodId: "" });
      return;
    }
    onChange(withPortion({ ...form, foodId: id, itemName: foodItemName(food) }, isRefused("grams") ? undefined : food));
  };
  const setGrams = (grams: string) => {
    const next = { ...form, grams };
    onChange(isFood && !isRefusedNow("grams") ? withPortion(next, picked) : next);
  };
  const submit = (e: FormEvent<HTMLFormElement>) => {
    e.preventDefault();
    if (!submittedNumbersHold(e)) return;
    onSubmit();
  };

  return (
    <Card
      title="記錄飲食 / 飲水 / 保健品"
      icon={<Utensils size={16} className="text-teal-700" aria-hidden="true" />}
      testId="intake-form"
    >
      <form onSubmit={submit} className="space-y-3">
        <div className="inline-flex rounded-xl border border-slate-200 bg-white p-1" role="group" aria-label="攝取類型">
          {INTAKE_TYPES.map((t) => (
            <button
              key={t.value}
              type="button"
              aria-pressed={form.intakeType === t.value}
              onClick={() => set("intakeType", t.value)}
              className={`rounded-lg px-3 py-1.5 text-sm font-medium transition ${
                form.intakeType === t.value ? "bg-teal-700 text-white shadow-sm" : "text-slate-600 hover:text-slate-900"
              }`}
            >
              {t.label}
            </button>
          ))}
        </div>
        {isFood && (!foodsRead.answered || foods.length > 0) && (
          <Field label="從食品庫快速帶入（選填・有營養標示時輸入克數將自動換算熱量與濕食含水）">
            <ReadGate read={foodsRead} placeholder={<LoadingField />}>
              <select
                className={inputClass}
                value={form.foodId}
                onChange={(e) => pickFood(e.target.value)}
                data-testid="intake-food"
              >
                <option value="">手動輸入品項...</option>
                {foods.map((food) => (
                  <option key={food.id} value={food.id}>
                    {foodOptionLabel(food)}
                  </option>
                ))}
              </select>
            </ReadGate>
          </Field>
        )}
        <div className="grid grid-cols-2 gap-3">
          <Field label="品項名稱 *" className="col-span-2 sm:col-span-1">
            <input
              className={inputClass}
              required
              value={form.itemName}
              placeholder={NAME_HINTS[form.intakeType] ?? intakeHint}
              onChange={(e) => set("itemName", e.target.value)}
              data-testid="intake-name"
            />
          </Field>
          <Field label="時間" className="col-span-2 sm:col-span-1">
            <input type="time" className={inputClass} value={form.time} onChange={(e) => set("time", e.target.value)} />
          </Field>
          <Field label="份量 (g)">
            <NumberInput
              step={0.1}
              min={0}
              className={inputClass}
              placeholder="40"
              value={form.grams}
              onChange={(e) => setGrams(e.target.value)}
              onRefusedChange={told("grams")}
              data-testid="intake-grams"
            />
          </Field>
          <Field label="熱量 (kcal)">
            <NumberInput
              step={0.1}
              min={0}
              className={inputClass}
              placeholder="85"
              value={form.kcal}
              onChange={(e) => set("kcal", e.target.value)}
              data-testid="intake-kcal"
            />
          </Field>
          <Field label="飲水/含水 (ml)" className="col-span-2 sm:col-span-1">
            <NumberInput
              step={0.1}
              min={0}
              className={inputClass}
              placeholder="50"
              value={form.ml}
              onChange={(e) => set("ml", e.target.value)}
              data-testid="intake-ml"
            />
          </Field>
        </div>
        {note && (
          <p className="rounded-xl bg-teal-50 px-3 py-2 text-xs text-teal-800" data-testid="estimate-note">
            {note}
          </p>
        )}
        <input
          className={inputClass}
          value={form.notes}
          placeholder="備註（例如：食慾極佳、剩約 10g）"
          aria-label="備註"
          onChange={(e) => set("notes", e.target.value)}
        />
        <FailureNote message={error} />
        <div className="flex justify-end">
          <Button type="submit" disabled={pending} data-testid="intake-submit">
            <Plus size={16} aria-hidden="true" />
            新增紀錄
          </Button>
        </div>
      </form>
    </Card>
  );
}
