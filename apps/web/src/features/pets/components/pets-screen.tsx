import { Plus } from "lucide-react";
import { useState } from "react";
import { SpeciesIcon } from "@/components/species-icon";
import { Button } from "@/components/ui/button";
import { EmptyState } from "@/components/ui/empty-state";
import { errorMessage, failureOn, reportOnRow, reportingFailure, type RowFailure } from "@/lib/errors";
import { useLanguage } from "@/lib/i18n/language-context";
import type { PetWithSummary } from "@/lib/types/pet";
import { useCreatePet } from "../api/create-pet";
import { useDeletePet } from "../api/delete-pet";
import { useUpdatePet } from "../api/update-pet";
import { emptyPetForm, petFormFrom, petPayload, type PetFormValues } from "../pet-form";
import { changedFields } from "@/lib/changed-fields";
import { DeletePetDialog } from "./delete-pet-dialog";
import { PetCard } from "./pet-card";
import { PetFormDialog } from "./pet-form-dialog";

export function PetsScreen({
  pets,
  selectedPetId,
  onSelectPet,
}: {
  pets: PetWithSummary[];
  selectedPetId: string | null;
  onSelectPet(petId: string): void;
}) {
  const { dict } = useLanguage();
  const [formOpen, setFormOpen] = useState(false);
  const [editing, setEditing] = useState<PetWithSummary | null>(null);
  const [form, setForm] = useState<PetFormValues>(emptyPetForm);
  const [error, setError] = useState<string | null>(null);
  const [confirmDelete, setConfirmDelete] = useState<PetWithSummary | null>(null);
  // Why an archive or restore did not go through, shown on the pet's card; why a delete did not, in its dialog.
  const [rowFailure, setRowFailure] = useState<RowFailure | null>(null);
  const [deleteError, setDeleteError] = useState<string | null>(null);
  const createPet = useCreatePet();
  const updatePet = useUpdatePet();
  const deletePet = useDeletePet();

  const openCreate = () => {
    setEditing(null);
    setForm(emptyPetForm());
    setError(null);
    setFormOpen(true);
  };
  const openEdit = (pet: PetWithSummary) => {
    setEditing(pet);
    setForm(petFormFrom(pet));
    setError(null);
    setFormOpen(true);
  };

  const save = async () => {
    setError(null);
    const payload = petPayload(form);
    try {
      if (editing) {
        // Only what was changed here: a field another page set while the form was open stays as set there.
        await updatePet.mutateAsync({ id: editing.id, changes: changedFields(petPayload(petFormFrom(editing)), payload) });
      } else {
        // Resolves after the pets list was fetched again, so the shell already knows the pet it selects.
        const created = await createPet.mutateAsync(payload);
        onSelectPet(created.id);
      }
      setFormOpen(false);
    } catch (err) {
      setError(errorMessage(err, "儲存失敗"));
    }
  };

  const toggleArchive = (pet: PetWithSummary) =>
    void reportingFailure(reportOnRow(setRowFailure, pet.id), pet.status === "archived" ? "恢復失敗" : "歸檔失敗", () =>
      updatePet.mutateAsync({ id: pet.id, changes: { status: pet.status === "archived" ? "active" : "archived" } }),
    );

  const askDelete = (pet: PetWithSummary) => {
    setDeleteError(null);
    setConfirmDelete(pet);
  };
  const confirmDeletion = () => {
    if (!confirmDelete) return;
    const id = confirmDelete.id;
    void reportingFailure(setDeleteError, "刪除失敗", async () => {
      await deletePet.mutateAsync(id);
      setConfirmDelete(null);
    });
  };

  return (
    <div className="mx-auto max-w-5xl space-y-5">
      <header className="flex flex-col gap-3 sm:flex-row sm:items-end sm:justify-between">
        <div>
          <h1 className="text-2xl font-bold text-slate-900">{dict.pets.title}</h1>
          <p className="mt-1 text-sm text-slate-500">{dict.pets.subtitle}</p>
        </div>
        <Button size="lg" onClick={openCreate} data-testid="add-pet" className="self-start sm:self-auto">
          <Plus size={16} />
          {dict.pets.addPet}
        </Button>
      </header>

      {pets.length === 0 ? (
        <EmptyState icon={<SpeciesIcon species={null} size={28} />} message={dict.pets.empty}>
          <Button size="lg" onClick={openCreate}>
            <Plus size={16} />
            {dict.pets.createNow}
          </Button>
        </EmptyState>
      ) : (
        <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
          {pets.map((pet) => (
            <PetCard
              key={pet.id}
              pet={pet}
              selected={pet.id === selectedPetId}
              onSelect={() => onSelectPet(pet.id)}
              onEdit={() => openEdit(pet)}
              onToggleArchive={() => toggleArchive(pet)}
              onDelete={() => askDelete(pet)}
              failure={failureOn(rowFailure, pet.id)}
            />
          ))}
        </div>
      )}

      {formOpen && (
        <PetFormDialog
          editingName={editing?.name ?? null}
          values={form}
          onChange={setForm}
          error={error}
          onError={setError}
          saving={createPet.isPending || updatePet.isPending}
          onClose={() => setFormOpen(false)}
          onSubmit={save}
        />
      )}
      {confirmDelete && (
        <DeletePetDialog
          pet={confirmDelete}
          pending={deletePet.isPending}
          error={deleteError}
          onCancel={() => setConfirmDelete(null)}
          onConfirm={confirmDeletion}
        />
      )}
    </div>
  );
}
