import { ageText, weightText } from "@/lib/formatters";
import { speciesProfile } from "@/lib/species-profiles";
import { rangeFlag } from "../medical-rules";
import type { VetCardResponse } from "../types";

const GENDERS: Record<string, string> = { male: "男生", female: "女生", unknown: "未知" };
const RECORD_LABELS: Record<string, string> = {
  vaccine: "預防針",
  deworming: "驅蟲",
  surgery: "結紮/手術",
  medication: "用藥",
  checkup: "健檢/血檢",
  diet_change: "換糧",
  other: "其他",
};

const joinPresent = (parts: (string | null | undefined)[]) => parts.filter((p): p is string => !!p).join("・");

function SectionTitle({ children }: { children: string }) {
  return <h3 className="mb-2 text-xs font-bold uppercase tracking-wide text-slate-500">{children}</h3>;
}

/** The one printable page of a pet's vet card. */
export function VetCardSheet({ card }: { card: VetCardResponse }) {
  const { pet } = card;
  const profile = speciesProfile(pet.species);
  const neuter = profile.showNeutered
    ? pet.neutered === 1
      ? `・已結紮${pet.neutered_date ? ` (${pet.neutered_date})` : ""}`
      : "・未結紮"
    : "";
  const latest = card.latest_weight;
  const avg = card.intake_avg_7d;
  const trend = card.weight_trend_6m.slice(-6);

  return (
    <article
      className="vet-card-sheet space-y-5 rounded-2xl border border-slate-200 bg-white p-5 shadow-sm md:p-8"
      data-testid="vet-card-sheet"
    >
      <header className="flex flex-col gap-3 border-b border-slate-200 pb-4 sm:flex-row sm:items-start sm:justify-between">
        <div className="min-w-0">
          <p className="text-xs font-semibold uppercase tracking-wide text-teal-700">苔原筆記 Fernwhist 一頁式就醫健康摘要卡</p>
          <h1 className="mt-1 break-words text-2xl font-bold text-slate-900">{pet.name}</h1>
          <p className="mt-1 text-sm text-slate-600">
            {profile.label}
            {pet.breed ? `・${pet.breed}` : ""}・{GENDERS[pet.gender] ?? pet.gender}
            {neuter}
          </p>
        </div>
        <div className="space-y-0.5 text-sm tabular-nums text-slate-600 sm:text-right">
          <p>產生日期：{card.generated_at.slice(0, 10)}</p>
          <p>年齡：{ageText(pet.birth_date, undefined, "zh-TW")}</p>
          {pet.microchip_id && (
            <p className="break-words">
              {profile.idFieldLabel}：{pet.microchip_id}
            </p>
          )}
        </div>
      </header>

      <div className="grid grid-cols-1 gap-3 md:grid-cols-3">
        <div className="rounded-xl bg-slate-50 p-3" data-testid="vet-weight-box">
          {profile.usesWeight ? (
            <>
              <p className="text-xs text-slate-500">最新量測體重</p>
              <p className="text-lg font-bold text-slate-900">
                {latest ? weightText(latest.weight_kg, pet.weight_unit) : "尚無紀錄"}
              </p>
              {latest && (
                <p className="text-xs text-slate-500">
                  {latest.recorded_at}
                  {profile.showBcs && latest.bcs_score !== null ? `・BCS ${latest.bcs_score}/9` : ""}
                </p>
              )}
            </>
          ) : (
            <>
              <p className="text-xs text-slate-500">缸體規格</p>
              <p className="break-words text-lg font-bold text-slate-900">{pet.microchip_id || "—"}</p>
            </>
          )}
        </div>
        <div className="rounded-xl bg-slate-50 p-3">
          <p className="text-xs text-slate-500">近 7 日飲食與飲水均值（有紀錄 {avg?.days_logged ?? 0} 天）</p>
          <p className="text-sm font-semibold text-teal-700">日均熱量：{avg?.avg_daily_calories_kcal ?? 0} kcal</p>
          <p className="text-sm font-semibold text-sky-700">日均飲水：{avg?.avg_daily_water_ml ?? 0} ml</p>
        </div>
        <div className="rounded-xl bg-slate-50 p-3">
          {profile.usesWeight ? (
            <>
              <p className="text-xs text-slate-500">近 6 個月體重紀錄（共 {card.weight_trend_6m.length} 筆）</p>
              {trend.length === 0 ? (
                <p className="text-sm text-slate-500">近半年無紀錄</p>
              ) : (
                <div className="mt-1 flex flex-wrap gap-1">
                  {trend.map((w) => (
                    <span
                      key={w.id}
                      className="rounded bg-white px-1.5 py-0.5 text-xs text-slate-600"
                      data-testid="vet-trend-chip"
                    >
                      {w.recorded_at.slice(5)}: <b>{weightText(w.weight_kg, pet.weight_unit)}</b>
                    </span>
                  ))}
                </div>
              )}
            </>
          ) : (
            <>
              <p className="text-xs text-slate-500">近期水質指標</p>
              <p className="text-sm text-slate-600">詳見下方檢測數值列表</p>
            </>
          )}
        </div>
      </div>

      <div className="grid grid-cols-1 gap-5 md:grid-cols-2">
        <section>
          <SectionTitle>{`近期血檢數值（最近 ${card.recent_lab_results.length} 筆）`}</SectionTitle>
          {card.recent_lab_results.length === 0 ? (
            <p className="text-sm text-slate-500">尚無結構化血檢數值</p>
          ) : (
            <div className="flex flex-wrap gap-1.5 text-sm">
              {card.recent_lab_results.map((r) => {
                const out = rangeFlag(r.value, r.ref_low, r.ref_high) !== null;
                return (
                  <span
                    key={r.id}
                    data-testid="vet-lab-chip"
                    data-out={out ? "1" : "0"}
                    className={`rounded-lg px-2 py-1 ${out ? "bg-rose-100 text-rose-800" : "bg-slate-100 text-slate-700"}`}
                  >
                    <b>{r.metric_code}</b>: {r.value} {r.unit} <small>({r.recorded_at.slice(5)})</small>
                  </span>
                );
              })}
            </div>
          )}
        </section>
        <section>
          <SectionTitle>近 14 天生理指標與異常症狀</SectionTitle>
          {card.recent_symptoms_14d.length === 0 ? (
            <p className="text-sm text-slate-500">近 14 天無異常症狀紀錄</p>
          ) : (
            <ul className="space-y-1.5 text-sm">
              {card.recent_symptoms_14d.map((s) => (
                <li key={s.id} className="rounded-lg bg-slate-50 px-2.5 py-1.5">
                  <div className="flex justify-between gap-2">
                    <span className="min-w-0 break-words text-slate-800">
                      {s.title}
                      {s.numeric_value !== null ? ` (${s.numeric_value} ${s.unit ?? ""})` : ""}
                    </span>
                    <span className="shrink-0 text-xs text-slate-500">{s.recorded_date}</span>
                  </div>
                  {s.linked_intake_name && <p className="text-xs text-amber-700">關聯飲食：{s.linked_intake_name}</p>}
                </li>
              ))}
            </ul>
          )}
        </section>
      </div>

      <section>
        <SectionTitle>近期預防針、驅蟲與健檢紀錄（最近 5 筆）</SectionTitle>
        {card.recent_vaccines_and_deworming.length === 0 ? (
          <p className="text-sm text-slate-500">尚無相關紀錄</p>
        ) : (
          <div className="overflow-x-auto">
            <table className="w-full text-sm">
              <thead>
                <tr className="border-b border-slate-200 text-left text-xs text-slate-500">
                  <th className="py-1.5 pr-3 font-medium">日期</th>
                  <th className="py-1.5 pr-3 font-medium">類型</th>
                  <th className="py-1.5 pr-3 font-medium">項目</th>
                  <th className="py-1.5 font-medium">院所 / 劑量</th>
                </tr>
              </thead>
              <tbody>
                {card.recent_vaccines_and_deworming.map((r) => (
                  <tr key={r.id} className="border-b border-slate-100 last:border-0">
                    <td className="py-1.5 pr-3 tabular-nums text-slate-600">{r.recorded_at}</td>
                    <td className="py-1.5 pr-3 text-slate-600">{RECORD_LABELS[r.record_type] ?? r.record_type}</td>
                    <td className="break-words py-1.5 pr-3 font-semibold text-slate-900">{r.title}</td>
                    <td className="break-words py-1.5 text-slate-600">{joinPresent([r.clinic_name, r.dosage]) || "—"}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </section>

      <div className="grid grid-cols-1 gap-5 md:grid-cols-2">
        <section>
          <SectionTitle>近期用藥紀錄</SectionTitle>
          {card.current_medications.length === 0 ? (
            <p className="text-sm text-slate-500">目前無近期用藥紀錄</p>
          ) : (
            <ul className="space-y-1.5 text-sm">
              {card.current_medications.map((r) => (
                <li key={r.id} className="rounded-lg bg-slate-50 px-2.5 py-1.5">
                  <p className="break-words text-slate-800">
                    {r.title} <span className="text-slate-500">({r.recorded_at})</span>
                  </p>
                  {(r.dosage || r.notes) && (
                    <p className="break-words text-xs text-slate-600">{joinPresent([r.dosage, r.notes])}</p>
                  )}
                </li>
              ))}
            </ul>
          )}
        </section>
        <section>
          <SectionTitle>已知過敏 / 飲食黑名單</SectionTitle>
          {card.allergies_and_blacklist.length === 0 ? (
            <p className="text-sm text-slate-500">目前無登錄過敏或禁忌食材</p>
          ) : (
            <ul className="space-y-1.5 text-sm">
              {card.allergies_and_blacklist.map((a, i) => (
                <li key={`${a.brand}-${a.product_name}-${i}`} className="rounded-lg bg-rose-50 px-2.5 py-1.5 text-rose-900">
                  <p className="break-words">
                    {a.brand}・{a.product_name}
                  </p>
                  {(a.stool_feedback || a.notes) && (
                    <p className="break-words text-xs">{joinPresent([a.stool_feedback, a.notes])}</p>
                  )}
                </li>
              ))}
            </ul>
          )}
        </section>
      </div>

      {pet.notes && (
        <p className="whitespace-pre-wrap break-words rounded-xl bg-amber-50 p-3 text-sm text-amber-900">飼主備註：{pet.notes}</p>
      )}
    </article>
  );
}
