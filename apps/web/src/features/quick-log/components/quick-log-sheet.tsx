import { Activity, AlertTriangle, Camera, CheckCircle2, Droplets, Plus, Scale, X, type LucideIcon } from "lucide-react";
import { useRef, useState, type FormEvent } from "react";
import { Overlay } from "@/components/ui/dialog";
import { useNoteInSight } from "@/components/ui/note-in-sight";
import { useCreateDiaryEntry } from "@/lib/api/create-diary-entry";
import { useCreateIntake } from "@/lib/api/create-intake";
import { useCreateSymptom } from "@/lib/api/create-symptom";
import { useCreateWeight } from "@/lib/api/create-weight";
import { useFoodMatrix } from "@/lib/api/get-food-matrix";
import { errorMessage } from "@/lib/errors";
import { localDateText, localTimeText, toKilograms } from "@/lib/formatters";
import { uploadFile } from "@/lib/image-upload";
import { speciesProfile } from "@/lib/species-profiles";
import type { PetWithSummary } from "@/lib/types/pet";
import type { TriggeredWeightAlert } from "@/lib/types/weight";
import {
  CLOSE_AFTER_SUCCESS_MS,
  EMPTY_SYMPTOM_MESSAGE,
  MODE_LABELS,
  enteredWeight,
  firedAlertLine,
  initialQuickIntake,
  initialQuickSymptom,
  modesFor,
  quickIntakeAfterSave,
  quickIntakeRequest,
  quickPhotoRequest,
  quickSymptomRequest,
  type QuickLogMode,
} from "../quick-log-rules";
import { IntakeMode } from "./intake-mode";
import { PhotoMode, initialQuickPhoto } from "./photo-mode";
import { SymptomMode } from "./symptom-mode";
import { WeightMode, initialQuickWeight } from "./weight-mode";
import { submittedNumbersHold } from "@/lib/number-grid";
import { readState } from "@/lib/react-query";

const MODE_ICONS: Record<QuickLogMode, LucideIcon> = { intake: Droplets, symptom: Activity, weight: Scale, photo: Camera };

/** What a saved weight fired, for the pet (and in the unit) it was saved for. */
interface FiredAlerts {
  petId: string;
  petName: string;
  unit: string;
  alerts: readonly TriggeredWeightAlert[];
}

/**
 * The phone's quick entry: a floating button on every tab and a bottom sheet that logs for the selected pet
 * and today. Mounted once by the frame, so what is typed survives closing the sheet and changing tabs.
 */
export function QuickLogSheet({ pet }: { pet: PetWithSummary | null }) {
  const [open, setOpen] = useState(false);
  const [mode, setMode] = useState<QuickLogMode>("intake");
  const [success, setSuccess] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  // Drawn at the form's top, which a short window has scrolled away from the save button.
  const errorRef = useRef<HTMLParagraphElement>(null);
  useNoteInSight(errorRef, error);
  // Rules the last weight fired, with the pet they fired for: shown until the next save or the next opening,
  // across modes and pets.
  const [fired, setFired] = useState<FiredAlerts | null>(null);
  const closeTimers = useRef(new Set<number>());
  const [intake, setIntake] = useState(initialQuickIntake);
  const [symptom, setSymptom] = useState(initialQuickSymptom);
  const [weight, setWeight] = useState(initialQuickWeight);
  const [photo, setPhoto] = useState(initialQuickPhoto);

  const petId = pet?.id ?? "";
  const foodsQuery = useFoodMatrix();
  const foods = foodsQuery.data?.foods ?? [];
  const createIntake = useCreateIntake(petId);
  const createSymptom = useCreateSymptom(petId);
  const createWeight = useCreateWeight(petId);
  const createDiary = useCreateDiaryEntry();

  if (!pet) return null;
  const profile = speciesProfile(pet.species);
  const unit = pet.weight_unit || profile.defaultWeightUnit;

  const clearNotes = () => {
    setSuccess(null);
    setError(null);
  };
  const clearAll = () => {
    clearNotes();
    setFired(null);
  };
  // A save closes the sheet 650 ms later whatever happened since, unless a weight fires alerts meanwhile:
  // those stay in view until the user closes the sheet.
  const succeed = (text: string) => {
    setSuccess(text);
    const timer = window.setTimeout(() => {
      closeTimers.current.delete(timer);
      setSuccess(null);
      setOpen(false);
    }, CLOSE_AFTER_SUCCESS_MS);
    closeTimers.current.add(timer);
  };
  // Also brings back a sheet closed while the save was on its way, so the alerts are read once.
  const warn = (text: string, alerts: FiredAlerts) => {
    closeTimers.current.forEach((timer) => window.clearTimeout(timer));
    closeTimers.current.clear();
    setSuccess(text);
    setFired(alerts);
    setOpen(true);
  };
  const fail = (err: unknown) => setError(errorMessage(err, "記錄失敗"));

  const submit = (e: FormEvent<HTMLFormElement>) => {
    e.preventDefault();
    if (!submittedNumbersHold(e)) return;
    clearAll();
    // One instant: an entry never takes its date and its time from two sides of midnight.
    const at = new Date();
    const today = localDateText(at);
    const now = localTimeText(at);
    if (mode === "intake") {
      const water = intake.kind === "water";
      createIntake.mutate(quickIntakeRequest(intake, today, now), {
        onSuccess: () => {
          setIntake(quickIntakeAfterSave);
          succeed(water ? "已記錄飲水！" : "已記錄飲食！");
        },
        onError: fail,
      });
    } else if (mode === "symptom") {
      const input = quickSymptomRequest(symptom, today, now);
      if (!input) {
        setError(EMPTY_SYMPTOM_MESSAGE);
        return;
      }
      createSymptom.mutate(input, {
        onSuccess: () => {
          setSymptom((s) => ({ ...s, title: "", notes: "" }));
          succeed("已記錄生理觀察！");
        },
        onError: fail,
      });
    } else if (mode === "weight") {
      const value = enteredWeight(weight.value);
      if (value === null) {
        setError("請輸入有效體重數值");
        return;
      }
      // The answer may come after the sidebar turned to another pet: its alerts stay this pet's.
      const weighed = { petId: pet.id, petName: pet.name, unit };
      createWeight.mutate(
        { weight_kg: toKilograms(value, unit), recorded_at: today, source_type: weight.source },
        {
          onSuccess: (reply) => {
            setWeight((w) => ({ ...w, value: "" }));
            const alerts = reply.triggered_alerts ?? [];
            if (alerts.length > 0) warn("已記錄體重！", { ...weighed, alerts });
            else succeed("已記錄體重！");
          },
          onError: fail,
        },
      );
    } else {
      if (!photo.photoUrl) {
        setError("請先拍攝或選擇一張相片");
        return;
      }
      createDiary.mutate(quickPhotoRequest(pet.id, today, photo.photoUrl, photo.caption), {
        onSuccess: () => {
          setPhoto((p) => ({ ...p, photoUrl: null, caption: "" }));
          succeed("已存入相片日記！");
        },
        onError: (err) => setError(errorMessage(err, "儲存相片失敗")),
      });
    }
  };

  const pickPhoto = async (file: File) => {
    clearNotes();
    setPhoto((p) => ({ ...p, uploading: true }));
    try {
      const { url } = await uploadFile(file);
      setPhoto((p) => ({ ...p, photoUrl: url, uploading: false }));
    } catch (err) {
      setPhoto((p) => ({ ...p, uploading: false }));
      setError(errorMessage(err, "相片上傳失敗"));
    }
  };

  const modes = modesFor(profile.usesWeight);

  return (
    <div className="no-print md:hidden">
      <button
        type="button"
        aria-label="5 秒隨手記"
        onClick={() => {
          clearAll();
          setOpen(true);
        }}
        className="fixed right-4 z-10 flex items-center gap-1.5 rounded-full bg-teal-700 px-4 py-3 text-sm font-semibold text-white shadow-lg shadow-teal-900/20"
        style={{ bottom: "calc(4.5rem + env(safe-area-inset-bottom))" }}
        data-testid="quick-log-button"
      >
        <Plus size={18} aria-hidden="true" />
        隨手記
      </button>
      {open && (
        <Overlay
          className="fixed inset-0 z-50 flex items-end bg-slate-900/50 backdrop-blur-sm md:hidden"
          onClose={() => setOpen(false)}
          onBackdrop={() => setOpen(false)}
          phoneOnly
        >
          <div
            role="dialog"
            aria-modal="true"
            aria-label="5 秒隨手記"
            className="flex max-h-[90vh] w-full flex-col rounded-t-3xl bg-white shadow-2xl"
            data-testid="quick-log-sheet"
          >
            <div className="flex items-center gap-2 px-5 pb-2 pt-4">
              {/* The title keeps its line; a long name is cut in the chip, whole on hover. */}
              <h2 className="shrink-0 text-lg font-bold text-slate-900">5 秒隨手記</h2>
              <span
                className="min-w-0 truncate rounded-full bg-teal-50 px-2.5 py-0.5 text-xs font-medium text-teal-700"
                title={pet.name}
              >
                {pet.name}
              </span>
              <button
                type="button"
                aria-label="關閉"
                onClick={() => setOpen(false)}
                className="ml-auto rounded-lg p-1.5 text-slate-400 hover:bg-slate-100 hover:text-slate-700"
              >
                <X size={20} aria-hidden="true" />
              </button>
            </div>
            <div className="grid gap-1.5 px-4" style={{ gridTemplateColumns: `repeat(${modes.length}, minmax(0, 1fr))` }}>
              {modes.map((m) => {
                const Icon = MODE_ICONS[m];
                return (
                  <button
                    key={m}
                    type="button"
                    aria-pressed={mode === m}
                    onClick={() => {
                      setMode(m);
                      clearNotes();
                    }}
                    className={`flex flex-col items-center gap-1 rounded-xl px-1 py-2 text-xs font-medium transition ${
                      mode === m ? "bg-teal-700 text-white" : "bg-slate-100 text-slate-600"
                    }`}
                    data-mode={m}
                  >
                    <Icon size={18} aria-hidden="true" />
                    {MODE_LABELS[m]}
                  </button>
                );
              })}
            </div>
            <form onSubmit={submit} className="min-h-0 flex-1 space-y-3 overflow-y-auto px-5 pb-6 pt-4">
              {success && (
                <p
                  className="flex items-center gap-1.5 rounded-xl bg-emerald-50 px-3 py-2 text-sm font-medium text-emerald-700"
                  role="status"
                >
                  <CheckCircle2 size={16} aria-hidden="true" />
                  {success}
                </p>
              )}
              {fired && (
                <div
                  className="rounded-xl border border-amber-200 bg-amber-50 px-3 py-2 text-sm text-amber-800"
                  role="alert"
                  data-testid="quick-weight-alerts"
                >
                  <p className="flex items-center gap-1.5 font-semibold text-amber-900">
                    <AlertTriangle size={16} aria-hidden="true" className="shrink-0 text-amber-600" />
                    <span className="min-w-0 break-words">
                      {fired.petId === pet.id ? "觸發體重預警" : `觸發體重預警（${fired.petName}）`}
                    </span>
                  </p>
                  <ul className="mt-1 space-y-0.5">
                    {fired.alerts.map((alert) => (
                      <li key={alert.alert_id}>{firedAlertLine(alert, fired.unit)}</li>
                    ))}
                  </ul>
                </div>
              )}
              {error && (
                <p ref={errorRef} className="rounded-xl bg-rose-50 px-3 py-2 text-sm text-rose-700" role="alert">
                  {error}
                </p>
              )}
              {mode === "intake" && (
                <IntakeMode
                  state={intake}
                  onChange={setIntake}
                  foods={foods}
                  foodsRead={readState(foodsQuery)}
                  intakeHint={profile.intakeHint}
                  pending={createIntake.isPending}
                />
              )}
              {mode === "symptom" && (
                <SymptomMode
                  state={symptom}
                  onChange={setSymptom}
                  speciesLabel={profile.label}
                  presets={profile.symptomPresets}
                  pending={createSymptom.isPending}
                />
              )}
              {mode === "weight" && profile.usesWeight && (
                <WeightMode state={weight} onChange={setWeight} unit={unit} pending={createWeight.isPending} />
              )}
              {mode === "photo" && (
                <PhotoMode
                  state={photo}
                  onChange={setPhoto}
                  pending={createDiary.isPending}
                  onPickFile={(file) => void pickPhoto(file)}
                />
              )}
            </form>
          </div>
        </Overlay>
      )}
    </div>
  );
}
