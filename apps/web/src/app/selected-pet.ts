export interface PetLike {
  id: string;
  status: string;
}

/**
 * The pet to select after the list or the selection changed: keep a selection that is still listed,
 * otherwise the first active pet (or the first pet) when nothing is selected, or the first pet when
 * the selected one disappeared.
 */
export function nextSelectedPetId(pets: readonly PetLike[], selectedId: string | null): string | null {
  if (selectedId === null) {
    const active = pets.find((pet) => pet.status === "active");
    return (active ?? pets[0])?.id ?? null;
  }
  if (pets.some((pet) => pet.id === selectedId)) return selectedId;
  return pets[0]?.id ?? null;
}
