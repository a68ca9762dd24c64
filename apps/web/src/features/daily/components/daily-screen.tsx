import { Download, Droplets, Flame } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { inputClass } from "@/components/ui/field";
import { ImageLightbox } from "@/components/image-lightbox";
import { useCreateIntake } from "@/lib/api/create-intake";
import { useCreateSymptom } from "@/lib/api/create-symptom";
import { useDailyIntakes } from "@/lib/api/get-daily-intakes";
import { useDailySummary } from "@/lib/api/get-daily-summary";
import { useFoodMatrix } from "@/lib/api/get-food-matrix";
import { useVitalSymptoms } from "@/lib/api/get-vital-symptoms";
import { download } from "@/lib/download";
import { reportOnRow, reportingFailure, type RowFailure } from "@/lib/errors";
import { localDateText, localTimeText } from "@/lib/formatters";
import { useLanguage } from "@/lib/i18n/language-context";
import { uploadFile } from "@/lib/image-upload";
import { useLocalToday } from "@/lib/use-local-today";
import { speciesProfile, type SymptomPreset } from "@/lib/species-profiles";
import type { PetWithSummary } from "@/lib/types/pet";
import { useDeleteIntake } from "../api/delete-intake";
import { useDeleteSymptom } from "../api/delete-symptom";
import {
  initialIntakeForm,
  initialSymptomForm,
  intakeFormAfterSave,
  intakeRequest,
  quickWaterRequest,
  symptomFormAfterSave,
  symptomRequest,
  withPreset,
} from "../daily-rules";
import { DayTotalsCard } from "./day-totals-card";
import { IntakeForm } from "./intake-form";
import { IntakeList } from "./intake-list";
import { IntervalCard } from "./interval-card";
import { QuickWaterCard } from "./quick-water-card";
import { RingCard } from "./ring-card";
import { SymptomForm } from "./symptom-form";
import { SymptomTimeline } from "./symptom-timeline";
import { TemplateCard } from "./template-card";
import { readState } from "@/lib/react-query";

export function DailyScreen({ pet }: { pet: PetWithSummary | null }) {
  const { dict } = useLanguage();
  // The day shown is the household's local today, and turns with it while the screen is open, unless the
  // user chose another. The form times start at the local clock of opening, as every other form does.
  const today = useLocalToday();
  const [chosenDate, setChosenDate] = useState<string | null>(null);
  const viewedDate = chosenDate ?? today;
  const clockTime = useRef(localTimeText());
  const [intakeForm, setIntakeForm] = useState(() => initialIntakeForm(clockTime.current));
  const [symptomForm, setSymptomForm] = useState(() => initialSymptomForm(clockTime.current));
  // When the day shown turns, a form time still as the clock gave it moves to the new day's clock, so an
  // entry never carries the new date with the old day's time; a time the user typed stays.
  const shownToday = useRef(today);
  useEffect(() => {
    if (shownToday.current === today) return;
    shownToday.current = today;
    if (chosenDate !== null) return;
    const before = clockTime.current;
    const now = localTimeText();
    clockTime.current = now;
    setIntakeForm((form) => (form.time === before ? { ...form, time: now } : form));
    setSymptomForm((form) => (form.time === before ? { ...form, time: now } : form));
  }, [today, chosenDate]);
  const [uploading, setUploading] = useState(false);
  // Why a write did not go through, each where it was started: the intake form, the quick drink, the symptom
  // form (its photos too), a row of either list, and the banner for the CSV.
  const [intakeError, setIntakeError] = useState<string | null>(null);
  const [waterError, setWaterError] = useState<string | null>(null);
  const [symptomError, setSymptomError] = useState<string | null>(null);
  const [rowFailure, setRowFailure] = useState<RowFailure | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [preview, setPreview] = useState<string | null>(null);
  const symptomRef = useRef<HTMLDivElement>(null);

  const petId = pet?.id ?? "";
  // Lists not yet answered show grey bars, and lists whose read failed their reason, instead of their "none yet"
  // line or a zero.
  const dayIntakesQuery = useDailyIntakes(petId, viewedDate);
  const dayIntakes = dayIntakesQuery.data ?? [];
  const recentIntakesQuery = useDailyIntakes(petId);
  const recentIntakes = recentIntakesQuery.data ?? [];
  const summaryQuery = useDailySummary(petId, viewedDate);
  const summary = summaryQuery.data;
  const symptomsQuery = useVitalSymptoms(petId);
  const symptoms = symptomsQuery.data ?? [];
  const foodsQuery = useFoodMatrix();
  const foods = foodsQuery.data?.foods ?? [];
  const createIntake = useCreateIntake(petId);
  const deleteIntake = useDeleteIntake(petId);
  const createSymptom = useCreateSymptom(petId);
  const deleteSymptom = useDeleteSymptom(petId);

  // A linked intake, and a reason given for the pet before, belong to that pet; everything else typed stays.
  // A write's refusal answered after the turn to another pet belongs to the pet left too: it is not shown.
  const shownPetId = useRef(petId);
  useEffect(() => {
    shownPetId.current = petId;
    setSymptomForm((form) => (form.linkedIntakeId === "" ? form : { ...form, linkedIntakeId: "" }));
    setError(null);
    setIntakeError(null);
    setWaterError(null);
    setSymptomError(null);
    setRowFailure(null);
  }, [petId]);
  const whileShown =
    (report: (message: string | null) => void) =>
    (message: string | null): void => {
      if (shownPetId.current === petId) report(message);
    };

  if (!pet) {
    return <Card>請先於「寵物檔案」新增寵物，再開始記錄每日飲食與生理狀況。</Card>;
  }

  const profile = speciesProfile(pet.species);
  const scrollToSymptoms = () => symptomRef.current?.scrollIntoView({ behavior: "smooth", block: "center" });
  const pickPreset = (preset: SymptomPreset) => {
    setSymptomForm((form) => withPreset(form, preset));
    scrollToSymptoms();
  };

  // A refused save or upload leaves what was typed (and the attachments) as it was, and says why.
  const saveIntake = () => {
    const input = intakeRequest(intakeForm, viewedDate);
    if (!input) return;
    void reportingFailure(whileShown(setIntakeError), "新增紀錄失敗", async () => {
      await createIntake.mutateAsync(input);
      setIntakeForm(intakeFormAfterSave);
    });
  };
  // A drink on today takes its date and time from the same instant, even when the page's midnight timer
  // has not run yet (a hidden page's timers run late).
  const addWater = (ml: number) => {
    const at = new Date();
    const date = chosenDate ?? localDateText(at);
    void reportingFailure(whileShown(setWaterError), "補水紀錄失敗", () =>
      createIntake.mutateAsync(quickWaterRequest(ml, date, localTimeText(at))),
    );
  };
  const saveSymptom = () => {
    const input = symptomRequest(symptomForm, viewedDate);
    if (!input) return;
    void reportingFailure(whileShown(setSymptomError), "記錄症狀失敗", async () => {
      await createSymptom.mutateAsync(input);
      setSymptomForm(symptomFormAfterSave);
    });
  };
  const removeRow = (id: string, remove: (id: string) => Promise<unknown>) =>
    void reportingFailure(whileShown(reportOnRow(setRowFailure, id)), "刪除失敗", () => remove(id));
  const attach = async (file: File) => {
    setUploading(true);
    const stored = await reportingFailure(setSymptomError, "附件上傳失敗", () => uploadFile(file));
    if (stored) setSymptomForm((form) => ({ ...form, attachments: [...form.attachments, stored.url] }));
    setUploading(false);
  };

  const totals = {
    kcal: summary?.total_calories_kcal ?? 0,
    kcalTarget: summary?.target_calories_kcal ?? 0,
    water: summary?.total_water_ml ?? 0,
    waterTarget: summary?.target_water_ml ?? 0,
    grams: summary?.total_food_grams ?? 0,
    count: summary?.intake_count ?? 0,
  };

  return (
    <div className="mx-auto max-w-6xl space-y-4" data-testid="daily-screen">
      <header className="flex flex-col gap-3 lg:flex-row lg:items-end lg:justify-between">
        <div className="min-w-0">
          <h1 className="break-words text-2xl font-bold text-slate-900">每日飲食與生理症狀 — {pet.name}</h1>
          <p className="mt-1 text-sm text-slate-500">追蹤每日熱量、飲水達標進度，並將異常症狀關聯至特定餐點以快速排查過敏原。</p>
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <Button
            variant="secondary"
            className="no-print"
            onClick={() =>
              void reportingFailure(setError, "匯出 CSV 失敗", () =>
                download(`/api/v1/pets/${encodeURIComponent(pet.id)}/export/intakes.csv`, `${pet.name}-intakes.csv`, {
                  failedText: dict.common.downloadFailed,
                }),
              )
            }
            data-testid="intakes-csv"
          >
            <Download size={16} aria-hidden="true" />
            匯出 CSV
          </Button>
          <label className="flex items-center gap-2 text-sm text-slate-600">
            檢視日期
            <input
              type="date"
              className={inputClass.replace("w-full", "w-auto")}
              value={viewedDate}
              onChange={(e) => setChosenDate(e.target.value === today ? null : e.target.value)}
              data-testid="viewed-date"
            />
          </label>
        </div>
      </header>

      {error && (
        <div role="alert" className="rounded-xl border border-rose-200 bg-rose-50 px-4 py-2.5 text-sm text-rose-700">
          {error}
        </div>
      )}

      <div className="grid grid-cols-1 gap-4 md:grid-cols-3">
        {profile.usesCatDogCalorieRing ? (
          <>
            <RingCard
              testId="energy-ring"
              color="#0F766E"
              sublabel="熱量達標"
              icon={<Flame size={14} aria-hidden="true" />}
              heading="當日熱量攝取"
              total={totals.kcal}
              target={totals.kcalTarget}
              unit="kcal"
              footnote={`食物總重：${totals.grams} g（共 ${totals.count} 筆）`}
              read={readState(summaryQuery)}
            />
            <RingCard
              testId="water-ring"
              color="#0284C7"
              sublabel="飲水達標"
              icon={<Droplets size={14} aria-hidden="true" />}
              heading="當日飲水與濕食含水"
              total={totals.water}
              target={totals.waterTarget}
              unit="ml"
              footnote="依最新體重 × 50 ml 自動估算每日建議飲水量"
              read={readState(summaryQuery)}
            />
            <QuickWaterCard date={viewedDate} pending={createIntake.isPending} onAdd={addWater} error={waterError} />
          </>
        ) : (
          <>
            <IntervalCard
              read={readState(summaryQuery)}
              daysSince={summary?.days_since_last_intake}
              lastDate={summary?.last_intake_date}
              speciesLabel={profile.label}
            />
            <DayTotalsCard
              date={viewedDate}
              read={readState(summaryQuery)}
              grams={totals.grams}
              ml={totals.water}
              count={totals.count}
            />
            <TemplateCard
              speciesLabel={profile.label}
              presets={profile.symptomPresets}
              onShowAll={scrollToSymptoms}
              onPick={pickPreset}
            />
          </>
        )}
      </div>

      <div className="grid grid-cols-1 items-start gap-4 lg:grid-cols-2">
        <div className="min-w-0 space-y-4">
          <IntakeForm
            form={intakeForm}
            onChange={setIntakeForm}
            foods={foods}
            foodsRead={readState(foodsQuery)}
            intakeHint={profile.intakeHint}
            pending={createIntake.isPending}
            onSubmit={saveIntake}
            error={intakeError}
          />
          <IntakeList
            date={viewedDate}
            read={readState(dayIntakesQuery)}
            intakes={dayIntakes}
            onDelete={(id) => removeRow(id, deleteIntake.mutateAsync)}
            failure={rowFailure}
          />
        </div>
        <div className="min-w-0 space-y-4">
          <SymptomForm
            ref={symptomRef}
            form={symptomForm}
            onChange={setSymptomForm}
            presets={profile.symptomPresets}
            recentIntakes={recentIntakes}
            intakesRead={readState(recentIntakesQuery)}
            uploading={uploading}
            error={symptomError}
            pending={createSymptom.isPending}
            onPickFile={(file) => void attach(file)}
            onSubmit={saveSymptom}
          />
          <SymptomTimeline
            entries={symptoms}
            read={readState(symptomsQuery)}
            onOpenImage={setPreview}
            onDelete={(id) => removeRow(id, deleteSymptom.mutateAsync)}
            failure={rowFailure}
          />
        </div>
      </div>

      {preview && <ImageLightbox url={preview} alt="附件預覽" onClose={() => setPreview(null)} />}
    </div>
  );
}
