import { countSuffix, readState } from "@/lib/react-query";
import { AlertTriangle, Bell, FileText, FlaskConical, FolderLock, Scale, Stethoscope } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { EmptyState } from "@/components/ui/empty-state";
import { Tabs, type TabItem } from "@/components/ui/tabs";
import { useDailyIntakes } from "@/lib/api/get-daily-intakes";
import { useHealthRecords } from "@/lib/api/get-health-records";
import { usePetWeights } from "@/lib/api/get-pet-weights";
import { useLabResults } from "@/lib/api/get-lab-results";
import { useVitalSymptoms } from "@/lib/api/get-vital-symptoms";
import { localDateText } from "@/lib/formatters";
import { useNewLocalDay } from "@/lib/use-local-today";
import { useNoteInSight } from "@/components/ui/note-in-sight";
import { useLanguage } from "@/lib/i18n/language-context";
import { speciesProfile } from "@/lib/species-profiles";
import type { PetWithSummary } from "@/lib/types/pet";
import type { TriggeredWeightAlert } from "@/lib/types/weight";
import { bannerLine, displayUnit } from "../growth-rules";
import {
  healthTabAfterPetSwitch,
  initialHealthTab,
  initialLabsTab,
  labsTabAfterPetSwitch,
  type HealthTabState,
  type LabsTabState,
} from "../medical-rules";
import { AlertsTab, initialAlertForm, type AlertFormState } from "./alerts-tab";
import { HealthTab } from "./health-tab";
import { LabsTab } from "./labs-tab";
import { OverlayChartCard } from "./overlay-chart-card";
import { WeightChartCard } from "./weight-chart-card";
import { WeightForm } from "./weight-form";
import { WeightTable } from "./weight-table";

import { VaultPanel } from "./vault-panel";

type SubTab = "weights" | "health" | "labs" | "alerts" | "vault";

export function GrowthScreen({ pet, onOpenVetCard }: { pet: PetWithSummary | null; onOpenVetCard?: () => void }) {
  const { dict } = useLanguage();
  const [tab, setTab] = useState<SubTab>("weights");
  const [error, setError] = useState<string | null>(null);
  const [triggered, setTriggered] = useState<TriggeredWeightAlert[]>([]);
  // Both stand above the forms whose saves raise them.
  const banner = useRef<HTMLDivElement>(null);
  const errorBox = useRef<HTMLDivElement>(null);
  useNoteInSight(banner, triggered.length > 0 ? triggered : null);
  useNoteInSight(errorBox, error);
  const [alertForm, setAlertForm] = useState<AlertFormState>(initialAlertForm);
  const [healthTab, setHealthTab] = useState<HealthTabState>(() => initialHealthTab(localDateText()));
  const [labsTab, setLabsTab] = useState<LabsTabState>(() => initialLabsTab(localDateText()));
  // A new entry's date still on the day the form opened on turns with the local date.
  useNewLocalDay((ended, today) => {
    const turn = <F extends { editingId: string | null; date: string }>(f: F): F =>
      f.editingId === null && f.date === ended ? { ...f, date: today } : f;
    setHealthTab((s) => ({ ...s, form: turn(s.form) }));
    setLabsTab((s) => ({ ...s, form: turn(s.form) }));
  });
  const petId = pet?.id ?? "";
  const weightsQuery = usePetWeights(petId);
  const recordsQuery = useHealthRecords(petId);
  const labsQuery = useLabResults(petId);
  const intakesQuery = useDailyIntakes(petId);
  const symptomsQuery = useVitalSymptoms(petId);
  const weights = weightsQuery.data ?? [];
  const records = recordsQuery.data ?? [];
  const labs = labsQuery.data ?? [];
  const intakes = intakesQuery.data ?? [];
  const symptoms = symptomsQuery.data ?? [];
  // A list not yet answered is drawn as grey bars, one whose read failed as its reason, never as "none yet" or a
  // count of 0.
  const overlayRead = readState(weightsQuery, labsQuery, intakesQuery, symptomsQuery);

  // The banner, the error and an edit belong to the pet they were raised for; a new entry being typed stays.
  useEffect(() => {
    setTriggered([]);
    setError(null);
    setHealthTab((s) => healthTabAfterPetSwitch(s, localDateText()));
    setLabsTab((s) => labsTabAfterPetSwitch(s, localDateText()));
  }, [petId]);

  if (!pet) {
    return <EmptyState message={dict.growth.selectPetFirst} />;
  }

  const profile = speciesProfile(pet.species);
  const unit = displayUnit(pet.weight_unit, profile.defaultWeightUnit);
  const tabs: TabItem<SubTab>[] = [
    { id: "weights", icon: Scale, label: `${dict.growth.tabWeights}${countSuffix(weightsQuery, weights.length)}` },
    { id: "health", icon: Stethoscope, label: `${dict.growth.tabHealth}${countSuffix(recordsQuery, records.length)}` },
    { id: "labs", icon: FlaskConical, label: profile.metricTabTitle },
    { id: "alerts", icon: Bell, label: dict.growth.tabAlerts },
    { id: "vault", icon: FolderLock, label: "院所與文件" },
  ];

  return (
    <div className="mx-auto max-w-5xl space-y-4">
      <header className="flex flex-col gap-3 lg:flex-row lg:flex-wrap lg:items-end lg:justify-between">
        {/* The title takes what the controls leave; when that is too little, the controls move below it
            in one row instead of squeezing their tabs onto two. */}
        <div className="min-w-0 lg:min-w-[16rem] lg:flex-1">
          <h1 className="break-words text-2xl font-bold text-slate-900">
            {pet.name}・{dict.growth.titleSuffix}
          </h1>
          <p className="mt-1 text-sm text-slate-500">{dict.growth.subtitle}</p>
        </div>
        <div className="flex flex-wrap items-center gap-2">
          {onOpenVetCard && (
            <Button variant="secondary" onClick={onOpenVetCard}>
              <FileText size={15} />
              {dict.growth.vetCardBtn}
            </Button>
          )}
          <Tabs tabs={tabs} active={tab} onChange={setTab} />
        </div>
      </header>

      {triggered.length > 0 && (
        <div
          ref={banner}
          className="rounded-2xl border border-amber-200 bg-amber-50 p-4"
          role="status"
          data-testid="alert-banner"
        >
          <div className="flex items-start gap-3">
            <AlertTriangle size={20} className="mt-0.5 shrink-0 text-amber-600" />
            <div className="min-w-0 flex-1">
              <h2 className="text-sm font-semibold text-amber-900">觸發近 3 個月體重預警</h2>
              <ul className="mt-1 space-y-0.5 text-sm text-amber-800">
                {triggered.map((alert) => (
                  <li key={alert.alert_id}>{bannerLine(alert)}</li>
                ))}
              </ul>
            </div>
            <button
              type="button"
              onClick={() => setTriggered([])}
              className="shrink-0 text-sm font-medium text-amber-800 underline-offset-2 hover:underline"
            >
              關閉
            </button>
          </div>
        </div>
      )}

      {error && (
        <div
          ref={errorBox}
          role="alert"
          className="rounded-xl border border-rose-200 bg-rose-50 px-4 py-2.5 text-sm text-rose-700"
        >
          {error}
        </div>
      )}

      {/* Both tabs stay mounted, so a half-typed entry survives a look at the other tab. */}
      <div className={tab === "weights" ? "space-y-4" : "hidden"}>
        <WeightChartCard pet={pet} onError={setError} />
        <OverlayChartCard read={overlayRead} weights={weights} labs={labs} intakes={intakes} symptoms={symptoms} />
        <WeightForm petId={pet.id} unit={unit} showBcs={profile.showBcs} onError={setError} onTriggered={setTriggered} />
        <WeightTable
          petId={pet.id}
          read={readState(weightsQuery)}
          rows={weights}
          unit={unit}
          birthDate={pet.birth_date}
          showBcs={profile.showBcs}
        />
      </div>
      {tab === "health" && (
        <HealthTab
          petId={pet.id}
          birthDate={pet.birth_date}
          records={records}
          read={readState(recordsQuery)}
          state={healthTab}
          onStateChange={setHealthTab}
          onError={setError}
        />
      )}
      {tab === "labs" && (
        <LabsTab
          petId={pet.id}
          petName={pet.name}
          presets={profile.metricPresets}
          results={labs}
          read={readState(labsQuery)}
          state={labsTab}
          onStateChange={setLabsTab}
          onError={setError}
        />
      )}
      <div className={tab === "alerts" ? "" : "hidden"}>
        <AlertsTab petId={pet.id} form={alertForm} onFormChange={setAlertForm} onError={setError} />
      </div>
      {tab === "vault" && <VaultPanel petId={pet.id} />}
    </div>
  );
}
