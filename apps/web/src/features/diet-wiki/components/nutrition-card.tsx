import { Pencil, X } from "lucide-react";
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Overlay } from "@/components/ui/dialog";
import { fixedText, foodTypeLabel, type NutritionAnalysis } from "@/lib/nutrition";
import type { FoodItemDto } from "@/lib/types/food";
import { foodAnalysis } from "../diet-rules";

type Basis = "asFed" | "dm";

const BARS = [
  { key: "protein", label: "粗蛋白", dm: 70, asFed: 50, colour: "bg-teal-500" },
  { key: "fat", label: "粗脂肪", dm: 45, asFed: 30, colour: "bg-amber-500" },
  { key: "carb", label: "碳水化合物", dm: 50, asFed: 45, colour: "bg-rose-500" },
  { key: "fiber", label: "粗纖維", dm: 15, asFed: 10, colour: "bg-emerald-500" },
  { key: "ash", label: "粗灰分", dm: 15, asFed: 12, colour: "bg-slate-400" },
] as const;

const LEVEL_STYLE: Record<string, { dot: string; border: string }> = {
  green: { dot: "bg-emerald-500", border: "border-emerald-200" },
  yellow: { dot: "bg-amber-500", border: "border-amber-200" },
  red: { dot: "bg-rose-500", border: "border-rose-200" },
};

function EmptyFacts({ onEdit }: { onEdit(): void }) {
  return (
    <div className="space-y-2 rounded-xl bg-slate-50 p-4 text-center">
      <p className="font-semibold text-slate-800">尚未填寫此食品的營養標示</p>
      <p className="text-xs text-slate-500">
        補上水分、蛋白質、脂肪與磷／鈣／鈉數值後，即可自動換算乾物質比（DM%）並於每日飲食自動估算熱量與含水。
      </p>
      <Button size="sm" onClick={onEdit}>
        立即補填營養標示
      </Button>
    </div>
  );
}

function AnalysisTab({ a }: { a: NutritionAnalysis }) {
  const [basis, setBasis] = useState<Basis>("dm");
  const hasDm = a.dryMatterPct !== null;
  const basisButton = (id: Basis, label: string, disabled = false) => (
    <button
      type="button"
      aria-pressed={basis === id}
      disabled={disabled}
      onClick={() => setBasis(id)}
      className={`rounded-lg px-2.5 py-1 text-xs font-medium transition disabled:opacity-50 ${basis === id ? "bg-teal-700 text-white" : "text-slate-600"}`}
    >
      {label}
    </button>
  );
  return (
    <div className="space-y-4">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <span className="rounded-full bg-sky-50 px-2.5 py-1 text-xs font-medium text-sky-700">
          水分：{a.moisturePct !== null ? `${a.moisturePct}%` : "未填"}
          {hasDm && `（乾物質 ${a.dryMatterPct}%）`}
        </span>
        <div className="inline-flex rounded-xl border border-slate-200 p-0.5">
          {basisButton("asFed", "濕重 %")}
          {basisButton("dm", "DM %（乾物質比）", !hasDm)}
        </div>
      </div>
      <div className="space-y-2.5">
        {BARS.map((bar) => {
          const macro = a.macros[bar.key];
          const value = basis === "dm" ? macro.dmPct : macro.asFedPct;
          const scale = basis === "dm" ? bar.dm : bar.asFed;
          const label = bar.key === "carb" && a.macros.carb.estimated ? `${bar.label}（自動推算）` : bar.label;
          return (
            <div key={bar.key} data-testid="nutrition-bar">
              <div className="mb-1 flex justify-between text-xs">
                <span className="text-slate-600">{label}</span>
                <span className="font-semibold text-slate-900">{value !== null ? `${fixedText(value, 1)}%` : "—"}</span>
              </div>
              <div className="h-2 overflow-hidden rounded-full bg-slate-100">
                {value !== null && (
                  <div
                    className={`h-full rounded-full ${bar.colour}`}
                    style={{ width: `${Math.min(100, Math.max(2, (value / scale) * 100))}%` }}
                  />
                )}
              </div>
            </div>
          );
        })}
      </div>
      <div className="grid grid-cols-3 gap-2">
        {[
          ["鈣磷比 (Ca:P)", a.caPRatioText ?? "—", "建議 1.0:1～1.6:1"],
          ["磷 (mg/100kcal)", a.phosphorusMgPer100Kcal ?? "—", "腎臟友善 ≤ 250"],
          ["鈉 (mg/100kcal)", a.sodiumMgPer100Kcal ?? "—", "低鈉 ≤ 250"],
        ].map(([label, value, hint]) => (
          <div key={label} className="rounded-xl border border-slate-200 p-2.5">
            <div className="text-[11px] text-slate-500">{label}</div>
            <div className="text-base font-bold text-slate-900">{value}</div>
            <div className="text-[11px] text-slate-400">{hint}</div>
          </div>
        ))}
      </div>
    </div>
  );
}

function IndicatorsTab({ a }: { a: NutritionAnalysis }) {
  return (
    <div className="space-y-3">
      {a.prescriptionBanner && (
        <div className="rounded-xl border border-indigo-200 bg-indigo-50 p-3">
          <div className="text-sm font-semibold text-indigo-700">處方飼糧專用提示</div>
          <p className="mt-1 text-xs text-indigo-700">{a.prescriptionBanner}</p>
        </div>
      )}
      {a.supplementNote && <p className="rounded-xl bg-amber-50 p-3 text-xs text-amber-800">{a.supplementNote}</p>}
      {a.foodCategory === "main" && (
        <p className="text-xs text-slate-500">
          判讀基準：{a.effectiveSpecies === "dog" ? "AAFCO / FEDIAF 成犬維持期標準" : "AAFCO / FEDIAF 成貓維持期標準"}
        </p>
      )}
      {a.indicators.length === 0 && !a.prescriptionBanner ? (
        <p className="rounded-xl bg-slate-50 p-3 text-sm text-slate-500">
          目前填寫的營養項目尚不足以產生燈號判讀，建議補齊水分、蛋白、脂肪、熱量與磷／鈉數值。
        </p>
      ) : (
        a.indicators.map((indicator) => (
          <div
            key={indicator.key}
            className={`rounded-xl border p-3 ${LEVEL_STYLE[indicator.level]?.border}`}
            data-testid="indicator"
            data-level={indicator.level}
          >
            <div className="flex flex-wrap items-center gap-2">
              <span className={`h-2.5 w-2.5 rounded-full ${LEVEL_STYLE[indicator.level]?.dot}`} aria-hidden="true" />
              <span className="text-sm font-semibold text-slate-900">{indicator.title}</span>
              <span className="rounded-full bg-slate-100 px-2 py-0.5 text-xs font-medium text-slate-700">{indicator.badge}</span>
              <span className="ml-auto text-sm font-semibold text-slate-800">{indicator.valueText}</span>
            </div>
            <p className="mt-1 text-xs text-slate-600">{indicator.description}</p>
          </div>
        ))
      )}
    </div>
  );
}

/** The nutrition analysis of a cat or dog food: a bottom sheet on a phone, a centred card on wider windows. */
export function NutritionCard({
  food,
  fallbackSpecies,
  onEdit,
  onClose,
}: {
  food: FoodItemDto;
  fallbackSpecies: string | null;
  onEdit(): void;
  onClose(): void;
}) {
  const a = foodAnalysis(food, fallbackSpecies);
  const [tab, setTab] = useState<"analysis" | "indicators">("analysis");
  const category = a.foodCategory === "prescription" ? "處方飼糧" : a.foodCategory === "supplement" ? "副食" : "主食";
  const tabButton = (id: "analysis" | "indicators", label: string, badge?: number) => (
    <button
      type="button"
      role="tab"
      aria-selected={tab === id}
      onClick={() => setTab(id)}
      className={`inline-flex items-center gap-1.5 rounded-lg px-3 py-1.5 text-sm font-medium ${tab === id ? "bg-teal-700 text-white" : "text-slate-600"}`}
    >
      {label}
      {badge !== undefined && badge > 0 && (
        <span className="rounded-full bg-amber-100 px-1.5 text-[11px] text-amber-800">{badge}</span>
      )}
    </button>
  );

  return (
    <Overlay
      className="fixed inset-0 z-50 flex items-end justify-center bg-slate-900/50 sm:items-center sm:p-4"
      onClose={onClose}
      onBackdrop={onClose}
      testId="nutrition-card"
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={food.product_name}
        className="flex max-h-[90vh] w-full flex-col overflow-hidden rounded-t-2xl bg-white shadow-xl sm:max-w-lg sm:rounded-2xl"
      >
        <div className="border-b border-slate-200 px-4 pb-3 pt-4">
          <div className="flex items-start gap-2">
            <div className="min-w-0 flex-1">
              <div className="flex flex-wrap items-center gap-1.5 text-xs">
                <span className="rounded-full bg-teal-50 px-2 py-0.5 font-medium text-teal-700">{category}</span>
                <span className="rounded-full bg-slate-100 px-2 py-0.5 text-slate-600">{foodTypeLabel(food.food_type)}</span>
                <span className="min-w-0 break-words text-slate-500">{food.brand}</span>
              </div>
              {/* A brand or product name may have no place to break: it wraps inside the card. */}
              <h2 className="mt-1 break-words text-lg font-bold text-slate-900">{food.product_name}</h2>
              <div className="mt-1 flex flex-wrap gap-x-3 gap-y-0.5 text-xs text-slate-500">
                {food.origin && <span>產地：{food.origin}</span>}
                {food.texture && <span>質地：{food.texture}</span>}
                {food.barcode && <span className="font-mono">{food.barcode}</span>}
                {a.kcalPer100g !== null && (
                  <span className="font-medium text-slate-700">
                    {a.kcalPer100g} kcal / 100g{a.kcalEstimated && "（推估值）"}
                  </span>
                )}
              </div>
            </div>
            <Button variant="secondary" size="sm" onClick={onEdit}>
              <Pencil size={13} aria-hidden="true" />
              編輯
            </Button>
            <button
              type="button"
              onClick={onClose}
              aria-label="關閉"
              title="關閉"
              className="rounded-lg p-1.5 text-slate-400 transition hover:bg-slate-100 hover:text-slate-700"
            >
              <X size={18} />
            </button>
          </div>
          <div className="mt-3 inline-flex rounded-xl border border-slate-200 p-0.5" role="tablist">
            {tabButton("analysis", "營養分析")}
            {tabButton("indicators", "營養指標判讀", a.indicators.length)}
          </div>
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto px-4 py-4">
          {!a.hasNutritionData ? (
            <EmptyFacts onEdit={onEdit} />
          ) : tab === "analysis" ? (
            <AnalysisTab a={a} />
          ) : (
            <IndicatorsTab a={a} />
          )}
        </div>
        <div className="border-t border-slate-200 px-4 py-3 text-[11px] text-slate-500">
          <p>
            資料來源：{food.data_source || "使用者自建"} ｜ 資料日期：{food.data_updated_at || "未標註"}
          </p>
          <p className="mt-0.5">※ 數值與燈號僅供日常挑選參考，實際成分與餵食建議請以商品包裝與官方公告為準。</p>
        </div>
      </div>
    </Overlay>
  );
}
