import { useEditFormFocus } from "@/components/ui/edit-form-focus";
import { useCallback, useMemo, useRef, useState } from "react";
import { useFoodMatrix } from "@/lib/api/get-food-matrix";
import { reportOnRow, reportingFailure, type RowFailure } from "@/lib/errors";
import type { FoodItemDto } from "@/lib/types/food";
import type { PetWithSummary } from "@/lib/types/pet";
import { useDeleteFood } from "../api/delete-food";
import { indexReviews, visibleFoods } from "../diet-rules";
import { FoodForm, type FoodFormHandle } from "./food-form";
import { FoodTable } from "./food-table";
import { NutritionCard } from "./nutrition-card";
import { RatingDialog } from "./rating-dialog";
import { readState } from "@/lib/react-query";

type MatrixView = "single" | "matrix";

export function DietTab({
  pets,
  pet,
  onError,
}: {
  pets: PetWithSummary[];
  pet: PetWithSummary | null;
  onError(message: string | null): void;
}) {
  const matrixQuery = useFoodMatrix();
  const matrix = matrixQuery.data;
  const foods = matrix?.foods ?? [];
  const reviews = useMemo(() => indexReviews(matrix?.reviews ?? []), [matrix?.reviews]);
  const remove = useDeleteFood();
  const [view, setView] = useState<MatrixView>("single");
  const [search, setSearch] = useState("");
  const [cardFood, setCardFood] = useState<FoodItemDto | null>(null);
  const [rating, setRating] = useState<{ pet: PetWithSummary; food: FoodItemDto } | null>(null);
  const [editing, setEditing] = useState<{ food: FoodItemDto; seq: number } | null>(null);

  const columns = useMemo(
    () => (view === "matrix" ? pets.filter((p) => p.status === "active") : pet ? [pet] : []),
    [view, pets, pet],
  );
  const singleId = view === "single" && pet ? pet.id : null;
  const singleSpecies = pet?.species ?? "";
  const rows = useMemo(
    () => visibleFoods(foods, search, singleId ? { id: singleId, species: singleSpecies } : null, reviews),
    [foods, search, singleId, singleSpecies, reviews],
  );

  // Stable callbacks, so the memoised rows skip re-rendering while the search text changes.
  const edit = useCallback((food: FoodItemDto) => {
    setCardFood(null);
    setEditing((e) => ({ food, seq: (e?.seq ?? 0) + 1 }));
  }, []);
  // The form, at the screen's top, takes the focus from the row's button while editing, and gives it back.
  const formRef = useRef<HTMLDivElement>(null);
  useEditFormFocus(formRef, editing?.seq ?? null);
  const rate = useCallback((p: PetWithSummary, food: FoodItemDto) => setRating({ pet: p, food }), []);
  // A refused delete says why under its row.
  const [rowFailure, setRowFailure] = useState<RowFailure | null>(null);
  const { mutateAsync: removeFood } = remove;
  const deleteFood = useCallback(
    (food: FoodItemDto) => void reportingFailure(reportOnRow(setRowFailure, food.id), "刪除食品失敗", () => removeFood(food.id)),
    [removeFood],
  );

  const form: FoodFormHandle = { editing, onEditEnd: () => setEditing(null) };
  // A long pet name in the label is cut, and whole on hover.
  const switchButton = (id: MatrixView, label: string) => (
    <button
      type="button"
      aria-pressed={view === id}
      onClick={() => setView(id)}
      title={label}
      className={`min-w-0 max-w-full truncate rounded-lg px-3 py-1.5 text-sm font-medium transition ${view === id ? "bg-teal-700 text-white shadow-sm" : "text-slate-600 hover:text-slate-900"}`}
    >
      {label}
    </button>
  );

  return (
    <div className="space-y-4">
      <div ref={formRef} className="scroll-mt-4">
        <FoodForm pet={pet} handle={form} onError={onError} />
      </div>
      <div className="flex flex-col gap-2 lg:flex-row lg:items-center lg:justify-between">
        <div className="inline-flex w-fit min-w-0 max-w-full flex-wrap rounded-xl border border-slate-200 bg-white p-1">
          {switchButton("matrix", "多寵對比矩陣")}
          {switchButton("single", `單寵專屬視角 (${pet ? pet.name : "未選擇"})`)}
        </div>
        <input
          type="search"
          className="w-full rounded-xl border border-slate-200 bg-white px-3 py-2 text-sm text-slate-800 outline-none focus:border-teal-500 focus:ring-2 focus:ring-teal-100 lg:max-w-xs"
          placeholder="搜尋品牌、品名或條碼..."
          aria-label="搜尋食品"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
      </div>
      <p className="text-xs text-slate-500">點擊食品名稱查看營養分析卡；點擊格子編輯適口性評價</p>
      <FoodTable
        foods={foods}
        read={readState(matrixQuery)}
        rows={rows}
        columns={columns}
        reviews={reviews}
        fallbackSpecies={pet?.species ?? null}
        onOpenCard={setCardFood}
        onRate={rate}
        onEdit={edit}
        onDelete={deleteFood}
        failure={rowFailure}
      />
      {rating && <RatingDialog pet={rating.pet} food={rating.food} reviews={reviews} onClose={() => setRating(null)} />}
      {cardFood && (
        <NutritionCard
          food={cardFood}
          fallbackSpecies={pet?.species ?? null}
          onEdit={() => edit(cardFood)}
          onClose={() => setCardFood(null)}
        />
      )}
    </div>
  );
}
