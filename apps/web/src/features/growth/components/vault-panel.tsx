import { ClinicBook } from "./clinic-book";
import { DocumentFolder } from "./document-folder";

/**
 * The growth screen's "院所與文件" sub-tab: the household clinic book beside the pet's document folder.
 * Both forms are keyed by the pet, so a half-filled form (an attached file included) is never filed for
 * a pet other than the one it was started for.
 */
export function VaultPanel({ petId }: { petId: string }) {
  return (
    <div className="grid gap-4 lg:grid-cols-2" data-testid="vault-panel">
      <ClinicBook key={`clinics-${petId}`} />
      <DocumentFolder key={`documents-${petId}`} petId={petId} />
    </div>
  );
}
