import type { PetWithSummary } from "@/lib/types/pet";
import { useLanguage } from "@/lib/i18n/language-context";

export function PetPicker({
  pets,
  selectedId,
  onSelect,
  showArchivedTag,
  className = "",
}: {
  pets: PetWithSummary[];
  selectedId: string | null;
  onSelect(id: string): void;
  showArchivedTag: boolean;
  className?: string;
}) {
  const { dict } = useLanguage();
  if (pets.length === 0) return null;
  return (
    <select
      value={selectedId ?? ""}
      onChange={(e) => onSelect(e.target.value)}
      aria-label={dict.app.viewingPet}
      title={pets.find((pet) => pet.id === selectedId)?.name}
      className={`rounded-xl border border-slate-200 bg-white px-3 py-2 text-sm text-slate-800 outline-none focus:border-teal-500 focus:ring-2 focus:ring-teal-100 ${className}`}
    >
      {pets.map((pet) => (
        <option key={pet.id} value={pet.id}>
          {pet.name}
          {showArchivedTag && pet.status === "archived" ? dict.app.archivedTag : ""}
        </option>
      ))}
    </select>
  );
}
