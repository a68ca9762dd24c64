import { ChevronDown, ChevronUp } from "lucide-react";
import { useEffect, useState, type FormEvent, type MouseEvent } from "react";
import { flushSync } from "react-dom";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Field, inputClass } from "@/components/ui/field";
import { errorMessage } from "@/lib/errors";
import { foodTypeOptions, isCatDogFood } from "@/lib/nutrition";
import { SPECIES_IDS, speciesProfile } from "@/lib/species-profiles";
import type { FoodItemDto } from "@/lib/types/food";
import type { PetWithSummary } from "@/lib/types/pet";
import { useCreateFood, type FoodInput } from "../api/create-food";
import { useUpdateFood } from "../api/update-food";
import { changedFields } from "@/lib/changed-fields";
import { FORM_SPECIES_EXTRA, foodNamesRefusal, numberOrNull, splitList } from "../diet-rules";
import { gridText, numberFieldsHold, submittedNumbersHold } from "@/lib/number-grid";
import { useLanguage } from "@/lib/i18n/language-context";
import { NumberInput } from "@/components/ui/number-input";

const PANEL_KEY = "fernwhist_diet_nutrition_panel";

/** The ten number fields: key, label, step, placeholder. */
const NUMBER_FIELDS = [
  ["moisture_pct", "水分 (%)", 0.1, "如：79.0"],
  ["protein_pct", "粗蛋白 (%)", 0.1, "如：12.2"],
  ["fat_pct", "粗脂肪 (%)", 0.1, "如：5.1"],
  ["fiber_pct", "粗纖維 (%)", 0.1, "如：0.4"],
  ["ash_pct", "粗灰分 (%)", 0.1, "如：1.9"],
  ["carb_pct", "碳水 (%, 留空自動算)", 0.1, "自動推算"],
  ["kcal_per_100g", "熱量 (kcal/100g)", 1, "留空自動推估"],
  ["calcium_pct", "鈣 (% 百分比)", 0.01, "如：0.24"],
  ["phosphorus_pct", "磷 (% 百分比)", 0.01, "如：0.19"],
  ["sodium_pct", "鈉 (% 百分比)", 0.01, "如：0.11"],
] as const;
type NumberKey = (typeof NUMBER_FIELDS)[number][0];

const EMPTY_TEXTS = {
  brand: "",
  productName: "",
  ingredients: "",
  texture: "",
  notes: "",
  barcode: "",
  origin: "",
  dataSource: "",
  dataDate: "",
};
const EMPTY_NUMBERS = Object.fromEntries(NUMBER_FIELDS.map(([key]) => [key, ""])) as Record<NumberKey, string>;

function readPanelOpen(): boolean {
  try {
    return window.localStorage.getItem(PANEL_KEY) !== "collapsed";
  } catch {
    return true;
  }
}

function writePanelOpen(open: boolean): void {
  try {
    window.localStorage.setItem(PANEL_KEY, open ? "expanded" : "collapsed");
  } catch {
    // Storage may be unavailable; the panel still toggles.
  }
}

/** The species the form starts with for a pet: its own, or a cat without one. */
function presetSpecies(pet: PetWithSummary | null): string {
  return pet ? speciesProfile(pet.species).id : "cat";
}
const firstType = (species: string) => foodTypeOptions(species)[0]?.value ?? "other";

export interface FoodFormHandle {
  /** The food to edit; `seq` changes each time an edit starts, also for the same food. */
  editing: { food: FoodItemDto; seq: number } | null;
  onEditEnd(): void;
}

interface FoodFormValues {
  species: string;
  foodType: string;
  texts: typeof EMPTY_TEXTS;
  numbers: Record<NumberKey, string>;
}

function foodFormFrom(food: FoodItemDto): FoodFormValues {
  return {
    species: food.species,
    foodType: food.food_type,
    texts: {
      brand: food.brand,
      productName: food.product_name,
      ingredients: food.proteins.join("、"),
      texture: food.texture ?? "",
      notes: food.general_notes ?? "",
      barcode: food.barcode ?? "",
      origin: food.origin ?? "",
      dataSource: food.data_source ?? "",
      dataDate: food.data_updated_at ?? "",
    },
    numbers: Object.fromEntries(
      // A stored value is shown on its field's grid, which the save would otherwise refuse.
      NUMBER_FIELDS.map(([key, , step]) => [key, food[key] === null ? "" : gridText(food[key], { step, min: 0 })]),
    ) as Record<NumberKey, string>,
  };
}

/**
 * The body of a create, or of an edit with `cleared` "": the update keeps a text sent as null and clears one
 * sent blank, so an emptied field of an edit goes as "".
 */
function foodInput(form: FoodFormValues, cleared: "" | null = null): FoodInput {
  const textOrNull = (text: string) => (text.trim() === "" ? cleared : text.trim());
  return {
    species: form.species,
    brand: form.texts.brand,
    product_name: form.texts.productName,
    food_type: form.foodType,
    proteins: splitList(form.texts.ingredients),
    texture: textOrNull(form.texts.texture),
    general_notes: textOrNull(form.texts.notes),
    barcode: textOrNull(form.texts.barcode),
    origin: textOrNull(form.texts.origin),
    data_source: textOrNull(form.texts.dataSource),
    data_updated_at: textOrNull(form.texts.dataDate),
    ...(Object.fromEntries(NUMBER_FIELDS.map(([key]) => [key, numberOrNull(form.numbers[key])])) as Record<
      NumberKey,
      number | null
    >),
  };
}

export function FoodForm({
  pet,
  handle,
  onError,
}: {
  pet: PetWithSummary | null;
  handle: FoodFormHandle;
  onError(message: string | null): void;
}) {
  const create = useCreateFood();
  const update = useUpdateFood();
  const [species, setSpecies] = useState(() => presetSpecies(pet));
  const [foodType, setFoodType] = useState<string>(() => firstType(presetSpecies(pet)));
  const [texts, setTexts] = useState(EMPTY_TEXTS);
  const [numbers, setNumbers] = useState(EMPTY_NUMBERS);
  const [panelOpen, setPanelOpen] = useState(readPanelOpen);
  // The panel shown for a food whose species hides it, because a number in it is refused.
  const [revealed, setRevealed] = useState(false);
  const editingFood = handle.editing?.food ?? null;
  const { dict } = useLanguage();
  // The update keeps a number sent empty (it cannot clear one): emptying a stored number is refused, not
  // answered "saved" with the old number kept.
  const emptiedStored = (key: NumberKey) => editingFood !== null && editingFood[key] !== null && numbers[key].trim() === "";
  // Before the browser checks the fields: a refused number in the closed panel is shown, so that its reason is.
  const revealRefusals = (e: MouseEvent<HTMLButtonElement>) => {
    const form = e.currentTarget.form;
    if (form && !numberFieldsHold(form))
      flushSync(() => {
        setPanelOpen(true);
        setRevealed(true);
      });
  };

  const applyPreset = () => {
    const preset = presetSpecies(pet);
    setSpecies(preset);
    setFoodType(firstType(preset));
  };

  // A newly selected pet presets the form, unless a food is being edited.
  useEffect(() => {
    if (!editingFood) applyPreset();
  }, [pet?.id]);

  // Starting an edit fills the form from the food.
  useEffect(() => {
    const food = handle.editing?.food;
    if (!food) return;
    const opened = foodFormFrom(food);
    setSpecies(opened.species);
    setFoodType(opened.foodType);
    setTexts(opened.texts);
    setNumbers(opened.numbers);
    setPanelOpen(isCatDogFood(food));
    setRevealed(false);
  }, [handle.editing?.seq]);

  const changeSpecies = (next: string) => {
    setSpecies(next);
    if (!foodTypeOptions(next).some((o) => o.value === foodType)) setFoodType(firstType(next));
  };
  const setText = (key: keyof typeof EMPTY_TEXTS) => (e: { target: { value: string } }) =>
    setTexts((t) => ({ ...t, [key]: e.target.value }));
  const togglePanel = () => {
    setPanelOpen((open) => {
      writePanelOpen(!open);
      return !open;
    });
  };
  const cancelEdit = () => {
    handle.onEditEnd();
    setTexts(EMPTY_TEXTS);
    setNumbers(EMPTY_NUMBERS);
    setRevealed(false);
    applyPreset();
  };

  const submit = (e: FormEvent<HTMLFormElement>) => {
    e.preventDefault();
    if (!submittedNumbersHold(e)) return;
    // The required check lets blanks through; the server would refuse them with the same words.
    const refusal = foodNamesRefusal(texts.brand, texts.productName);
    onError(refusal);
    if (refusal) return;
    const input = foodInput({ species, foodType, texts, numbers }, editingFood ? "" : null);
    const done = {
      onSuccess: () => {
        handle.onEditEnd();
        setTexts(EMPTY_TEXTS);
        setNumbers(EMPTY_NUMBERS);
        setRevealed(false);
      },
      onError: (err: unknown) => onError(errorMessage(err, editingFood ? "更新食品失敗" : "新增食品失敗")),
    };
    // Only what was changed here: a change made on another page while the form was open stays.
    if (editingFood)
      update.mutate({ id: editingFood.id, input: changedFields(foodInput(foodFormFrom(editingFood), ""), input) }, done);
    else create.mutate(input, done);
  };

  const showPanel = species === "cat" || species === "dog" || species === "both";
  return (
    <Card
      title={editingFood ? "編輯食品與營養標示" : "新增食品至公共庫"}
      testId="food-form"
      action={
        editingFood && (
          <Button variant="secondary" size="sm" onClick={cancelEdit}>
            取消編輯
          </Button>
        )
      }
    >
      <form onSubmit={submit} className="space-y-3" aria-label="食品">
        <div className="grid gap-3 sm:grid-cols-2 lg:grid-cols-5">
          <Field label="適用物種">
            <select className={inputClass} value={species} onChange={(e) => changeSpecies(e.target.value)}>
              {SPECIES_IDS.map((id) => (
                <option key={id} value={id}>
                  {speciesProfile(id).label}
                </option>
              ))}
              {FORM_SPECIES_EXTRA.map(({ id, label }) => (
                <option key={id} value={id}>
                  {label}
                </option>
              ))}
            </select>
          </Field>
          <Field label="品牌 *">
            <input
              required
              className={inputClass}
              placeholder="請輸入品牌或來源"
              value={texts.brand}
              onChange={setText("brand")}
            />
          </Field>
          <Field label="品名 / 口味 *">
            <input
              required
              className={inputClass}
              placeholder="如：提摩西一割、桑葉、鮮肉主食罐"
              value={texts.productName}
              onChange={setText("productName")}
            />
          </Field>
          <Field label="形態">
            <select className={inputClass} value={foodType} onChange={(e) => setFoodType(e.target.value)}>
              {foodTypeOptions(species).map(({ value, label }) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
          </Field>
          <Field label="主要成分 / 蛋白">
            <input
              className={inputClass}
              placeholder="雞肉、牧草、杜比亞、桑葉"
              value={texts.ingredients}
              onChange={setText("ingredients")}
            />
          </Field>
        </div>
        <div className="grid gap-3 sm:grid-cols-[1fr_1fr_auto]">
          <input
            className={inputClass}
            placeholder="質地（例如：慕斯、細肉泥、肉塊）"
            aria-label="質地"
            value={texts.texture}
            onChange={setText("texture")}
          />
          <input
            className={inputClass}
            placeholder="通用備註（例如：低磷配方、幼貓禁用）"
            aria-label="通用備註"
            value={texts.notes}
            onChange={setText("notes")}
          />
          <Button type="submit" disabled={create.isPending || update.isPending} onClick={revealRefusals}>
            {editingFood ? "儲存變更" : "新增食品"}
          </Button>
        </div>
        {/* Kept in the page while hidden, so that a number refused in it holds its refusal and the save sees it. */}
        <div className="rounded-xl border border-slate-200" hidden={!showPanel && !revealed}>
          <button
            type="button"
            aria-expanded={panelOpen}
            onClick={togglePanel}
            className="flex w-full items-center justify-between gap-2 px-3 py-2 text-left text-sm font-medium text-slate-700"
          >
            營養標示與條碼（選填・自動換算 DM% 與每日熱量/含水）
            {panelOpen ? <ChevronUp size={16} aria-hidden="true" /> : <ChevronDown size={16} aria-hidden="true" />}
          </button>
          <div className="space-y-3 border-t border-slate-200 p-3" data-testid="nutrition-panel" hidden={!panelOpen}>
            <div className="grid gap-3 sm:grid-cols-2 lg:grid-cols-4">
              <Field label="條碼 (EAN/UPC)">
                <input
                  className={`${inputClass} font-mono`}
                  placeholder="4710000000000"
                  value={texts.barcode}
                  onChange={setText("barcode")}
                />
              </Field>
              <Field label="產地">
                <input className={inputClass} placeholder="如：台灣、紐西蘭" value={texts.origin} onChange={setText("origin")} />
              </Field>
              <Field label="資料來源">
                <input
                  className={inputClass}
                  placeholder="官方網站 / 包裝標示"
                  value={texts.dataSource}
                  onChange={setText("dataSource")}
                />
              </Field>
              <Field label="資料日期">
                <input type="date" className={inputClass} value={texts.dataDate} onChange={setText("dataDate")} />
              </Field>
            </div>
            <div className="grid grid-cols-2 gap-3 sm:grid-cols-3 lg:grid-cols-5">
              {NUMBER_FIELDS.map(([key, label, step, placeholder]) => (
                <Field key={key} label={label}>
                  <NumberInput
                    step={step}
                    min={0}
                    inputMode="decimal"
                    className={inputClass}
                    placeholder={placeholder}
                    value={numbers[key]}
                    onChange={(e) => setNumbers((n) => ({ ...n, [key]: e.target.value }))}
                    refusal={emptiedStored(key) ? dict.dietWiki.storedNumberKept : null}
                  />
                </Field>
              ))}
            </div>
          </div>
        </div>
      </form>
    </Card>
  );
}
