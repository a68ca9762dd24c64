import { Calculator, Calendar, ClipboardList, Droplets, Flame, Plus, Scale, Stethoscope } from "lucide-react";
import type { ReactNode } from "react";
import { BrandLogo } from "@/components/brand-logo";
import { ProgressRing } from "@/components/progress-ring";
import { SpeciesIcon } from "@/components/species-icon";
import { usePetWeights } from "@/lib/api/get-pet-weights";
import type { PetWithSummary } from "@/lib/types/pet";
import type { WeightLogRow } from "@/lib/types/weight";
import { ageText, localDateText, weightText } from "@/lib/formatters";
import { fillTemplate } from "@/lib/i18n";
import { useLanguage } from "@/lib/i18n/language-context";
import { mediaUrl } from "@/lib/media-url";
import { speciesProfile } from "@/lib/species-profiles";
import { useDailyIntakes } from "../api/get-daily-intakes";
import { useDailySummary } from "../api/get-daily-summary";
import { useHealthRecords, type HealthRecordRow } from "../api/get-health-records";
import { countdownEntries, countdownText, dayFigures, percentOf, weightChangeText } from "../dashboard-rules";

type DashboardTarget = "pets" | "calculators" | "growth" | "daily";
type Navigate = (tab: DashboardTarget) => void;
/** Whether the frame has a screen for a tab yet; buttons to screens that are missing stay hidden. */
type CanOpen = (tab: DashboardTarget) => boolean;

function WelcomeCard({ onNavigate, canOpen }: { onNavigate: Navigate; canOpen: CanOpen }) {
  const { dict } = useLanguage();
  return (
    <div className="mx-auto mt-4 max-w-2xl rounded-3xl border border-slate-200 bg-white px-6 py-10 text-center shadow-sm md:mt-10 md:px-12">
      <div className="flex justify-center">
        <BrandLogo size={72} className="rounded-2xl shadow-sm" />
      </div>
      <h1 className="mt-5 text-2xl font-bold text-slate-900">{dict.dashboard.welcomeTitle}</h1>
      <p className="mx-auto mt-3 max-w-lg text-sm leading-relaxed text-slate-500">{dict.dashboard.welcomeDesc}</p>
      <div className="mt-7 flex flex-col justify-center gap-3 empty:hidden sm:flex-row">
        {canOpen("pets") && (
          <button
            type="button"
            onClick={() => onNavigate("pets")}
            className="inline-flex items-center justify-center gap-2 rounded-xl bg-teal-700 px-5 py-2.5 text-sm font-semibold text-white shadow-sm transition hover:bg-teal-800"
          >
            <Plus size={16} />
            {dict.dashboard.createFirstPet}
          </button>
        )}
        {canOpen("calculators") && (
          <button
            type="button"
            onClick={() => onNavigate("calculators")}
            className="inline-flex items-center justify-center gap-2 rounded-xl border border-slate-200 bg-white px-5 py-2.5 text-sm font-semibold text-slate-700 transition hover:bg-slate-50"
          >
            <Calculator size={16} />
            {dict.dashboard.openCalculators}
          </button>
        )}
      </div>
    </div>
  );
}

function PetSummaryCard({
  pet,
  petsCount,
  onNavigate,
  canOpen,
}: {
  pet: PetWithSummary;
  petsCount: number;
  onNavigate: Navigate;
  canOpen: CanOpen;
}) {
  const { dict, locale } = useLanguage();
  const profile = speciesProfile(pet.species);
  const avatar = mediaUrl(pet.avatar_url);
  const secondaryTab = profile.dashboard.secondaryActionTab;
  return (
    <div className="rounded-3xl border border-slate-200 bg-white p-5 shadow-sm md:p-6" data-testid="pet-profile-card">
      <div className="flex flex-col gap-5 sm:flex-row sm:items-center">
        {avatar ? (
          <img src={avatar} alt={pet.name} className="h-20 w-20 shrink-0 rounded-2xl object-cover" />
        ) : (
          <div className="flex h-20 w-20 shrink-0 items-center justify-center rounded-2xl bg-teal-50 text-teal-700">
            <SpeciesIcon species={pet.species} size={36} />
          </div>
        )}
        <div className="min-w-0 flex-1">
          <div className="flex flex-wrap items-center gap-2">
            <h1 className="truncate text-2xl font-bold text-slate-900">{pet.name}</h1>
            <span className="rounded-full bg-slate-100 px-2.5 py-0.5 text-xs font-medium text-slate-600">
              {profile.label}
              {pet.breed ? `・${pet.breed}` : ""}
            </span>
            {profile.showNeutered && pet.neutered === 1 && (
              <span className="rounded-full bg-emerald-50 px-2.5 py-0.5 text-xs font-medium text-emerald-700">
                {dict.dashboard.neutered}
              </span>
            )}
          </div>
          <div className="mt-2 flex flex-wrap items-center gap-x-4 gap-y-1 text-sm text-slate-500">
            <span className="inline-flex items-center gap-1.5">
              <Calendar size={14} />
              {dict.dashboard.age}：{ageText(pet.birth_date, undefined, locale)}
            </span>
            {pet.adoption_date && <span>到家日：{pet.adoption_date}</span>}
            {pet.microchip_id && (
              <span>
                {profile.idFieldLabel}：{pet.microchip_id}
              </span>
            )}
            <span>{fillTemplate(dict.dashboard.totalPets, { count: petsCount })}</span>
          </div>
        </div>
        <div className="flex shrink-0 flex-col gap-2 empty:hidden sm:items-stretch">
          {canOpen("growth") && (
            <button
              type="button"
              onClick={() => onNavigate("growth")}
              className="inline-flex items-center justify-center gap-2 rounded-xl bg-teal-700 px-4 py-2.5 text-sm font-semibold text-white shadow-sm transition hover:bg-teal-800"
            >
              {profile.usesWeight ? <Scale size={16} /> : <Droplets size={16} />}
              {profile.dashboard.primaryActionLabel}
            </button>
          )}
          {canOpen(secondaryTab) && (
            <button
              type="button"
              onClick={() => onNavigate(secondaryTab)}
              className="inline-flex items-center justify-center gap-2 rounded-xl border border-slate-200 bg-white px-4 py-2.5 text-sm font-semibold text-slate-700 transition hover:bg-slate-50"
            >
              {secondaryTab === "calculators" ? <Calculator size={16} /> : <ClipboardList size={16} />}
              {profile.dashboard.secondaryActionLabel}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}

function CountdownStrip({ pet }: { pet: PetWithSummary }) {
  const entries = countdownEntries(pet.birth_date, pet.adoption_date);
  if (entries.length === 0) return null;
  return (
    <div
      className="flex flex-col gap-2 rounded-2xl border border-amber-200 bg-gradient-to-r from-amber-50 to-rose-50 px-4 py-3 sm:flex-row sm:items-center sm:justify-between"
      data-testid="countdown-strip"
    >
      <div className="space-y-0.5 text-sm font-semibold text-amber-900">
        {entries.map((entry) => (
          <p key={entry.kind}>{countdownText(entry, pet.name)}</p>
        ))}
      </div>
      <span className="self-start rounded-full bg-white/70 px-3 py-1 text-xs text-amber-800 sm:self-auto">
        生日與紀念日會在前一天及當天自動發送系統通知
      </span>
    </div>
  );
}

function FigureCard({
  title,
  children,
  footer,
  onClick,
}: {
  title: string;
  children: ReactNode;
  footer: ReactNode;
  onClick?: () => void;
}) {
  const body = (
    <>
      <div className="text-xs font-medium text-slate-500">{title}</div>
      <div className="mt-2 flex flex-wrap items-baseline gap-x-2 gap-y-1">{children}</div>
      <div className="mt-2 truncate text-xs text-slate-400">{footer}</div>
    </>
  );
  const box = "min-w-0 rounded-2xl border border-slate-200 bg-white p-4 text-left shadow-sm";
  return onClick ? (
    <button type="button" onClick={onClick} className={`${box} transition hover:shadow-md`}>
      {body}
    </button>
  ) : (
    <div className={box}>{body}</div>
  );
}

function FigureCards({
  pet,
  weights,
  records,
  onNavigate,
  canOpen,
}: {
  pet: PetWithSummary;
  weights: WeightLogRow[];
  records: HealthRecordRow[];
  onNavigate: Navigate;
  canOpen: CanOpen;
}) {
  const { dict } = useLanguage();
  const profile = speciesProfile(pet.species);
  const unit = pet.weight_unit || profile.defaultWeightUnit;
  const [latest, previous] = weights;
  const big = "text-2xl font-bold tabular-nums text-slate-900";

  let weightCard: ReactNode;
  if (profile.usesWeight) {
    let change: ReactNode = null;
    if (latest && previous) {
      const delta = latest.weight_kg - previous.weight_kg;
      const tone = delta > 0 ? "text-emerald-700" : delta < 0 ? "text-amber-600" : "text-slate-400";
      change = (
        <span className={`text-sm font-semibold tabular-nums ${tone}`} data-testid="weight-change">
          {weightChangeText(latest.weight_kg, previous.weight_kg, unit)}
        </span>
      );
    }
    weightCard = (
      <FigureCard
        title={dict.dashboard.latestWeight}
        footer={latest ? fillTemplate(dict.dashboard.measuredOn, { date: latest.recorded_at }) : dict.dashboard.goAddFirst}
      >
        <span className={big} data-testid="latest-weight">
          {latest ? weightText(latest.weight_kg, unit) : dict.dashboard.noRecord}
        </span>
        {change}
      </FigureCard>
    );
  } else {
    weightCard = (
      <FigureCard title={profile.idFieldLabel} footer="水族缸體與水質監測管理">
        <span className="truncate text-lg font-bold text-slate-900">{pet.microchip_id || "未設定規格"}</span>
      </FigureCard>
    );
  }

  let spotlight: ReactNode;
  if (profile.dashboard.spotlightSource === "weight_count") {
    const bcs = latest?.bcs_score;
    spotlight = (
      <FigureCard
        title={dict.dashboard.weightCount}
        footer={
          profile.showBcs && bcs !== null && bcs !== undefined
            ? fillTemplate(dict.dashboard.recentBcs, { score: bcs })
            : dict.dashboard.scaleTip
        }
      >
        <span className={big}>{weights.length}</span>
        <span className="text-sm text-slate-500">{dict.dashboard.recordsUnit}</span>
      </FigureCard>
    );
  } else {
    // Lab results and symptom logs have no server yet: the card shows its empty state.
    spotlight = (
      <FigureCard
        title={profile.dashboard.spotlightTitle}
        footer={profile.dashboard.spotlightEmptyHint}
        onClick={canOpen("growth") ? () => onNavigate("growth") : undefined}
      >
        <span className="text-lg font-bold text-slate-900">尚無紀錄</span>
      </FigureCard>
    );
  }

  const newest = records[0];
  const healthCard = (
    <FigureCard
      title={dict.dashboard.healthCount}
      footer={newest ? `${newest.title} (${newest.recorded_at})` : dict.dashboard.noHealthRecords}
    >
      <span className={big}>{records.length}</span>
      <span className="text-sm text-slate-500">{dict.dashboard.recordsUnit}</span>
    </FigureCard>
  );

  return (
    <div className="grid gap-4 sm:grid-cols-3">
      {weightCard}
      {spotlight}
      {healthCard}
    </div>
  );
}

function RingTile({
  percent,
  hasTarget,
  color,
  sublabel,
  icon,
  heading,
  total,
  target,
  unit,
}: {
  percent: number;
  hasTarget: boolean;
  color: string;
  sublabel: string;
  icon: ReactNode;
  heading: string;
  total: number;
  target: number | null;
  unit: string;
}) {
  return (
    <div className="flex items-center gap-4 rounded-2xl bg-slate-50 p-4">
      <ProgressRing
        percent={percent}
        color={color}
        size={68}
        strokeWidth={7}
        label={hasTarget ? `${percent}%` : "—"}
        sublabel={sublabel}
      />
      <div className="min-w-0">
        <div className="flex items-center gap-1.5 text-xs font-medium text-slate-500">
          {icon}
          {heading}
        </div>
        <div className="mt-1 text-xl font-bold tabular-nums text-slate-900">
          {total}
          <span className="ml-1 text-sm font-medium text-slate-400">
            / {target ?? "—"} {unit}
          </span>
        </div>
      </div>
    </div>
  );
}

function DayCard({ pet, onNavigate, canOpen }: { pet: PetWithSummary; onNavigate: Navigate; canOpen: CanOpen }) {
  const profile = speciesProfile(pet.species);
  const summary = useDailySummary(pet.id).data;
  const intakes = useDailyIntakes(pet.id).data ?? [];
  const day = dayFigures(summary, intakes, localDateText());

  let tiles: ReactNode;
  if (profile.usesCatDogCalorieRing) {
    tiles = (
      <>
        <RingTile
          percent={percentOf(day.calories, day.caloriesTarget)}
          hasTarget={day.caloriesTarget !== null}
          color="#0F766E"
          sublabel="熱量"
          icon={<Flame size={14} />}
          heading="今日熱量攝取"
          total={day.calories}
          target={day.caloriesTarget}
          unit="kcal"
        />
        <RingTile
          percent={percentOf(day.water, day.waterTarget)}
          hasTarget={day.waterTarget !== null}
          color="#0284C7"
          sublabel="飲水"
          icon={<Droplets size={14} />}
          heading="今日總飲水量"
          total={day.water}
          target={day.waterTarget}
          unit="ml"
        />
      </>
    );
  } else {
    const interval =
      day.daysSinceLast === null ? "尚無紀錄" : day.daysSinceLast === 0 ? "今日已紀錄" : `已過 ${day.daysSinceLast} 天`;
    const showAmounts = profile.usesWeight || day.foodGrams > 0 || day.water > 0;
    tiles = (
      <>
        <div className="rounded-2xl bg-slate-50 p-4">
          <div className="text-xs font-medium text-slate-500">{profile.dashboard.careIntervalLabel}</div>
          <div className="mt-1 text-xl font-bold text-slate-900">{interval}</div>
          {day.lastIntakeDate && <div className="mt-1 text-xs text-slate-400">上次日期：{day.lastIntakeDate}</div>}
        </div>
        <div className="rounded-2xl bg-slate-50 p-4">
          <div className="text-xs font-medium text-slate-500">{profile.usesWeight ? "今日累積紀錄" : "今日餵食與缸體維護"}</div>
          <div className="mt-1 text-xl font-bold tabular-nums text-slate-900">
            {day.count} 筆
            {showAmounts && (
              <span className="ml-2 text-sm font-medium text-slate-400">
                ({day.foodGrams} g / {day.water} ml)
              </span>
            )}
          </div>
        </div>
      </>
    );
  }

  return (
    <section className="rounded-3xl border border-slate-200 bg-white p-5 shadow-sm" data-testid="day-card">
      <div className="mb-4 flex items-center justify-between gap-3">
        <h2 className="text-base font-semibold text-slate-900">
          {profile.usesCatDogCalorieRing ? "今日熱量與飲水達標進度" : `${profile.label}・飲食與照護狀態`}
        </h2>
        {canOpen("daily") && (
          <button type="button" onClick={() => onNavigate("daily")} className="text-sm font-medium text-teal-700 hover:underline">
            記錄飲食 / 狀態 →
          </button>
        )}
      </div>
      <div className="grid gap-3 sm:grid-cols-2">{tiles}</div>
    </section>
  );
}

function RecentHealthCard({
  pet,
  records,
  onNavigate,
  canOpen,
}: {
  pet: PetWithSummary;
  records: HealthRecordRow[];
  onNavigate: Navigate;
  canOpen: CanOpen;
}) {
  const { dict, locale } = useLanguage();
  const types = dict.healthType as Record<string, string>;
  return (
    <section className="rounded-3xl border border-slate-200 bg-white p-5 shadow-sm" data-testid="recent-health">
      <div className="mb-3 flex items-center justify-between gap-3">
        <h2 className="flex items-center gap-2 text-base font-semibold text-slate-900">
          <Stethoscope size={18} className="text-teal-700" />
          {dict.dashboard.recentHealth}
        </h2>
        {canOpen("growth") && (
          <button
            type="button"
            onClick={() => onNavigate("growth")}
            className="text-sm font-medium text-teal-700 hover:underline"
          >
            {dict.common.viewAll}
          </button>
        )}
      </div>
      {records.length === 0 ? (
        <p className="py-4 text-center text-sm text-slate-400">{dict.dashboard.noHealthRecords}</p>
      ) : (
        <ul className="divide-y divide-slate-100">
          {records.slice(0, 5).map((record) => {
            const detail = [record.clinic_name, record.dosage].filter(Boolean).join("・");
            return (
              <li key={record.id} className="flex items-start justify-between gap-3 py-2.5">
                <div className="min-w-0">
                  <div className="flex flex-wrap items-center gap-2">
                    <span className="rounded-full bg-teal-50 px-2 py-0.5 text-[11px] font-medium text-teal-700">
                      {types[record.record_type] ?? record.record_type}
                    </span>
                    <span className="truncate text-sm font-medium text-slate-800">{record.title}</span>
                  </div>
                  {detail && <div className="mt-0.5 truncate text-xs text-slate-400">{detail}</div>}
                </div>
                <div className="shrink-0 text-right text-xs tabular-nums text-slate-500">
                  <div>{record.recorded_at}</div>
                  {pet.birth_date && (
                    <div className="text-slate-400">
                      {fillTemplate(dict.dashboard.ageAtRecord, {
                        age: ageText(pet.birth_date, record.recorded_at.slice(0, 10), locale),
                      })}
                    </div>
                  )}
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

function PetOverview({
  pet,
  petsCount,
  onNavigate,
  canOpen,
}: {
  pet: PetWithSummary;
  petsCount: number;
  onNavigate: Navigate;
  canOpen: CanOpen;
}) {
  const weights = usePetWeights(pet.id).data ?? [];
  const records = useHealthRecords(pet.id).data ?? [];
  return (
    <div className="mx-auto max-w-5xl space-y-5">
      <CountdownStrip pet={pet} />
      <PetSummaryCard pet={pet} petsCount={petsCount} onNavigate={onNavigate} canOpen={canOpen} />
      <FigureCards pet={pet} weights={weights} records={records} onNavigate={onNavigate} canOpen={canOpen} />
      <DayCard pet={pet} onNavigate={onNavigate} canOpen={canOpen} />
      <RecentHealthCard pet={pet} records={records} onNavigate={onNavigate} canOpen={canOpen} />
    </div>
  );
}

export function DashboardScreen({
  pet,
  petsCount,
  onNavigate,
  canOpen = () => true,
}: {
  pet: PetWithSummary | null;
  petsCount: number;
  onNavigate: Navigate;
  canOpen?: CanOpen;
}) {
  if (!pet) return <WelcomeCard onNavigate={onNavigate} canOpen={canOpen} />;
  return <PetOverview pet={pet} petsCount={petsCount} onNavigate={onNavigate} canOpen={canOpen} />;
}
