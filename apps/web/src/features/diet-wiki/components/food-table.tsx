import { AlertTriangle, Pencil, Star, Trash2 } from "lucide-react";
import { Fragment, memo } from "react";
import { IconButton } from "@/components/ui/button";
import { FailureRow } from "@/components/ui/failure-note";
import { failureOn, type RowFailure } from "@/lib/errors";
import { foodTypeLabel } from "@/lib/nutrition";
import type { FoodItemDto, PetFoodReviewRow } from "@/lib/types/food";
import type { PetWithSummary } from "@/lib/types/pet";
import { foodAnalysis, reviewKey, speciesChip, tierOf } from "../diet-rules";
import { TableEmpty } from "@/components/ui/table-empty";
import type { ReadState } from "@/lib/react-query";

const DOT: Record<string, string> = { green: "bg-emerald-500", yellow: "bg-amber-500", red: "bg-rose-500" };

interface RowProps {
  food: FoodItemDto;
  columns: PetWithSummary[];
  reviews: ReadonlyMap<string, PetFoodReviewRow>;
  fallbackSpecies: string | null;
  onOpenCard(food: FoodItemDto): void;
  onRate(pet: PetWithSummary, food: FoodItemDto): void;
  onEdit(food: FoodItemDto): void;
  onDelete(food: FoodItemDto): void;
  /** Why the last delete of this food did not go through. */
  failure: string | null;
}

function ReviewCell({ review }: { review: PetFoodReviewRow | undefined }) {
  if (!review) return <span className="text-xs text-slate-400">+ 評價</span>;
  const tier = tierOf(review.tier);
  return (
    <span className="flex min-w-0 flex-col items-start gap-1">
      <span className="flex flex-wrap items-center gap-1">
        <span className={`rounded-full border px-2 py-0.5 text-xs font-medium ${tier.badge}`}>{tier.label}</span>
        {!!review.palatability_rating && (
          <span className="inline-flex items-center gap-0.5 text-xs text-amber-700">
            <Star size={12} className="fill-current" aria-hidden="true" />
            {review.palatability_rating}
          </span>
        )}
        {review.allergy_flag === 1 && (
          <span className="inline-flex items-center gap-0.5 text-xs font-medium text-rose-700">
            <AlertTriangle size={12} aria-hidden="true" />
            過敏
          </span>
        )}
      </span>
      {review.stool_feedback && (
        <span className="line-clamp-1 max-w-[10rem] text-left text-xs text-slate-500">{review.stool_feedback}</span>
      )}
    </span>
  );
}

/** One food row; memoised so that typing in the search box re-renders only rows whose inputs changed. */
const FoodRow = memo(function FoodRow({
  food,
  columns,
  reviews,
  fallbackSpecies,
  onOpenCard,
  onRate,
  onEdit,
  onDelete,
  failure,
}: RowProps) {
  const name = `${food.brand}・${food.product_name}`;
  const analysis = foodAnalysis(food, fallbackSpecies);
  const catDog = analysis.isCatDogFood;
  const details = [
    foodTypeLabel(food.food_type),
    food.proteins.length > 0 ? food.proteins.join("/") : null,
    food.texture,
    food.origin,
  ].filter((part): part is string => !!part);
  const chipText = !analysis.hasNutritionData
    ? "補填營養"
    : analysis.kcalPer100g !== null
      ? `${analysis.kcalPer100g} kcal`
      : "營養分析";

  return (
    <Fragment>
      <tr className="align-top" data-testid="food-row">
        <td className="min-w-[14rem] px-3 py-2.5">
          <div className="flex flex-wrap items-center gap-1.5">
            {catDog ? (
              <button
                type="button"
                className="text-left font-semibold text-slate-900 hover:text-teal-700 hover:underline"
                onClick={() => onOpenCard(food)}
              >
                {name}
              </button>
            ) : (
              <span className="font-semibold text-slate-900">{name}</span>
            )}
            <span className="rounded-full bg-slate-100 px-2 py-0.5 text-[11px] text-slate-600">{speciesChip(food.species)}</span>
            {catDog && (
              <button
                type="button"
                onClick={() => onOpenCard(food)}
                className="inline-flex items-center gap-1 rounded-full border border-teal-200 bg-teal-50 px-2 py-0.5 text-[11px] font-medium text-teal-700"
                data-testid="nutrition-chip"
              >
                {chipText}
                {analysis.indicators.slice(0, 6).map((indicator) => (
                  <span key={indicator.key} className={`h-1.5 w-1.5 rounded-full ${DOT[indicator.level]}`} aria-hidden="true" />
                ))}
              </button>
            )}
          </div>
          <div className="mt-0.5 text-xs text-slate-500">{details.join("・")}</div>
        </td>
        {columns.map((pet) => (
          <td key={pet.id} className="px-2 py-2">
            <button
              type="button"
              onClick={() => onRate(pet, food)}
              className="w-full min-w-[7rem] rounded-lg px-2 py-1.5 text-left transition hover:bg-slate-50"
              aria-label={`${pet.name}：${name}`}
              data-testid="review-cell"
            >
              <ReviewCell review={reviews.get(reviewKey(pet.id, food.id))} />
            </button>
          </td>
        ))}
        <td className="whitespace-nowrap px-2 py-2 text-right">
          <IconButton label="編輯食品與營養標示" size="md" onClick={() => onEdit(food)}>
            <Pencil size={15} />
          </IconButton>
          <IconButton label="刪除食品" tone="danger" size="md" onClick={() => onDelete(food)}>
            <Trash2 size={15} />
          </IconButton>
        </td>
      </tr>
      <FailureRow message={failure} colSpan={columns.length + 2} cellClassName="px-3 pb-2.5" inset="left-3" />
    </Fragment>
  );
});

export function FoodTable({
  foods,
  read,
  rows,
  columns,
  failure,
  ...rowProps
}: Omit<RowProps, "food" | "failure"> & {
  foods: FoodItemDto[];
  /** The state of the food list's read. */
  read: ReadState;
  rows: FoodItemDto[];
  /** The last delete that failed, shown under its row. */
  failure: RowFailure | null;
}) {
  return (
    <div className="overflow-hidden rounded-2xl border border-slate-200 bg-white shadow-sm">
      <div className="overflow-x-auto">
        <table className="w-full text-sm" data-testid="food-table">
          <thead>
            <tr className="border-b border-slate-200 bg-slate-50 text-left text-xs text-slate-500">
              <th className="px-3 py-2 font-medium">食品（品牌 / 品名）</th>
              {columns.map((pet) => (
                <th key={pet.id} className="px-3 py-2 font-medium">
                  {pet.name}
                </th>
              ))}
              <th className="px-3 py-2 text-right font-medium">操作</th>
            </tr>
          </thead>
          <tbody className="divide-y divide-slate-100">
            {rows.map((food) => (
              <FoodRow key={food.id} food={food} columns={columns} failure={failureOn(failure, food.id)} {...rowProps} />
            ))}
          </tbody>
        </table>
      </div>
      <TableEmpty read={read} rows={foods.length} message="尚無食品資料，請從上方新增" />
    </div>
  );
}
