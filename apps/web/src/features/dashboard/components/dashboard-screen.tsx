import { useLabResults } from "@/lib/api/get-lab-results";
import { usePetWeights } from "@/lib/api/get-pet-weights";
import { useVitalSymptoms } from "@/lib/api/get-vital-symptoms";
import type { PetWithSummary } from "@/lib/types/pet";
import { useHealthRecords } from "@/lib/api/get-health-records";
import type { CanOpen, Navigate } from "../dashboard-nav";
import { CountdownStrip } from "./countdown-strip";
import { DayCard } from "./day-card";
import { HealthCountCard } from "./health-count-card";
import { ProfileCard } from "./profile-card";
import { RecentHealthCard } from "./recent-health-card";
import { SpotlightCard } from "./spotlight-card";
import { WeightCard } from "./weight-card";
import { WelcomeCard } from "./welcome-card";
import { LoadingLines } from "@/components/ui/loading-placeholder";
import { ReadGate } from "@/components/ui/read-failure";
import { readState } from "@/lib/react-query";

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
  const weightsQuery = usePetWeights(pet.id);
  const recordsQuery = useHealthRecords(pet.id);
  const labsQuery = useLabResults(pet.id);
  const symptomsQuery = useVitalSymptoms(pet.id);
  const weights = weightsQuery.data ?? [];
  const records = recordsQuery.data ?? [];
  const labs = labsQuery.data ?? [];
  const symptoms = symptomsQuery.data ?? [];
  // The figures count what has arrived: until every list has answered they would read "0 筆", and a list whose
  // read failed is no list of none.
  const figuresRead = readState(weightsQuery, recordsQuery, labsQuery, symptomsQuery);
  return (
    <div className="mx-auto max-w-5xl space-y-5">
      <CountdownStrip pet={pet} />
      <ProfileCard pet={pet} petsCount={petsCount} onNavigate={onNavigate} canOpen={canOpen} />
      <div className="grid gap-4 sm:grid-cols-3">
        <ReadGate
          read={figuresRead}
          failureClassName="sm:col-span-3"
          placeholder={[0, 1, 2].map((i) => (
            <div key={i} className="min-w-0 rounded-2xl border border-slate-200 bg-white p-4 shadow-sm">
              <LoadingLines />
            </div>
          ))}
        >
          <WeightCard pet={pet} weights={weights} labs={labs} />
          <SpotlightCard pet={pet} weights={weights} labs={labs} symptoms={symptoms} onNavigate={onNavigate} canOpen={canOpen} />
          <HealthCountCard records={records} />
        </ReadGate>
      </div>
      <DayCard pet={pet} onNavigate={onNavigate} canOpen={canOpen} />
      <RecentHealthCard pet={pet} records={records} read={readState(recordsQuery)} onNavigate={onNavigate} canOpen={canOpen} />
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
