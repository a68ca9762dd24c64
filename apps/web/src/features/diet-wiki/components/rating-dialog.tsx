import { useEffect, useRef, useState, type FormEvent } from "react";
import { Button } from "@/components/ui/button";
import { Dialog } from "@/components/ui/dialog";
import { FailureNote } from "@/components/ui/failure-note";
import { reportingFailure } from "@/lib/errors";
import { Field, inputClass } from "@/components/ui/field";
import type { FoodItemDto, FoodTier, PetFoodReviewRow } from "@/lib/types/food";
import type { PetWithSummary } from "@/lib/types/pet";
import { useUpsertFoodReview } from "../api/upsert-food-review";
import { TIERS, ratingFields, ratingInput, reviewKey, storedRating } from "../diet-rules";
import { changedFields } from "@/lib/changed-fields";
import { getFoodMatrix } from "@/lib/api/get-food-matrix";
import { submittedNumbersHold } from "@/lib/number-grid";
import { NumberInput } from "@/components/ui/number-input";

/** One pet's rating of one food; saving writes what was changed here over the review as stored. A failed save keeps the dialog open and says why. */
export function RatingDialog({
  pet,
  food,
  reviews,
  onClose,
}: {
  pet: PetWithSummary;
  food: FoodItemDto;
  reviews: ReadonlyMap<string, PetFoodReviewRow>;
  onClose(): void;
}) {
  const save = useUpsertFoodReview();
  const [initial] = useState(() => ratingFields(reviews.get(reviewKey(pet.id, food.id))));
  const [tier, setTier] = useState<FoodTier>(initial.tier);
  const [rating, setRating] = useState(initial.rating);
  const [stool, setStool] = useState(initial.stool);
  const [allergy, setAllergy] = useState(initial.allergy);
  const [notes, setNotes] = useState(initial.notes);
  const [error, setError] = useState<string | null>(null);
  // From the read of the stored review to the save's answer: a second press sends nothing.
  const [saving, setSaving] = useState(false);
  // A save answered after this dialog was closed must not close the one opened since.
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  const submit = (e: FormEvent<HTMLFormElement>) => {
    e.preventDefault();
    if (!submittedNumbersHold(e)) return;
    const edited = ratingInput(food.id, { tier, rating, stool, allergy, notes });
    const changed = changedFields(ratingInput(food.id, initial), edited);
    if (saving) return;
    setSaving(true);
    void reportingFailure(setError, "儲存評價失敗", async () => {
      try {
        // The save sets every field of the review: the household's changes go over the review as stored
        // now, so a field another page set while this dialog was open keeps what was set there.
        const { reviews: now } = await getFoodMatrix();
        const stored = now.find((r) => r.pet_id === pet.id && r.food_id === food.id);
        const input = stored ? { ...storedRating(stored), ...changed } : edited;
        await save.mutateAsync({ petId: pet.id, input });
      } finally {
        if (shown.current) setSaving(false);
      }
      if (shown.current) onClose();
    });
  };

  return (
    <Dialog
      title={`${pet.name} 對「${food.brand}・${food.product_name}」的評價`}
      onClose={onClose}
      closeDisabled={saving}
      testId="rating-dialog"
    >
      <form onSubmit={submit} className="space-y-3">
        <div className="grid gap-3 sm:grid-cols-2">
          <Field label="梯隊分類">
            <select className={inputClass} value={tier} onChange={(e) => setTier(e.target.value as FoodTier)}>
              {TIERS.map((t) => (
                <option key={t.id} value={t.id}>
                  {t.label}
                </option>
              ))}
            </select>
          </Field>
          <Field label="適口性 (1–5 星)">
            <NumberInput min={1} max={5} className={inputClass} value={rating} onChange={(e) => setRating(e.target.value)} />
          </Field>
        </div>
        <Field label="便便 / 腸胃回饋">
          <input
            className={inputClass}
            placeholder="成型正常 / 軟便 / 嘔吐"
            value={stool}
            onChange={(e) => setStool(e.target.value)}
          />
        </Field>
        <label className="flex items-start gap-2 text-sm text-slate-700">
          <input type="checkbox" className="mt-0.5" checked={allergy} onChange={(e) => setAllergy(e.target.checked)} />
          標記為過敏食材（將自動顯示於一頁式就醫摘要卡）
        </label>
        <textarea
          className={inputClass}
          rows={3}
          placeholder="備註（選填）"
          aria-label="備註"
          value={notes}
          onChange={(e) => setNotes(e.target.value)}
        />
        <FailureNote message={error} inSight />
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={onClose}>
            取消
          </Button>
          <Button type="submit" disabled={saving}>
            儲存評價
          </Button>
        </div>
      </form>
    </Dialog>
  );
}
