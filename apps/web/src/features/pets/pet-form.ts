import type { PetRow } from "@/lib/types/pet";

export interface PetFormValues {
  name: string;
  species: string;
  breed: string;
  gender: string;
  birth_date: string;
  adoption_date: string;
  neutered: boolean;
  neutered_date: string;
  microchip_id: string;
  avatar_url: string;
  weight_unit: string;
  notes: string;
}

/** The body of a create or a full update: every field is sent, so an emptied field is cleared. */
export interface PetPayload {
  name: string;
  species: string;
  breed: string | null;
  gender: string;
  birth_date: string | null;
  adoption_date: string | null;
  neutered: boolean;
  neutered_date: string | null;
  microchip_id: string | null;
  avatar_url: string | null;
  weight_unit: string;
  notes: string | null;
}

export function emptyPetForm(): PetFormValues {
  return {
    name: "",
    species: "cat",
    breed: "",
    gender: "unknown",
    birth_date: "",
    adoption_date: "",
    neutered: false,
    neutered_date: "",
    microchip_id: "",
    avatar_url: "",
    weight_unit: "kg",
    notes: "",
  };
}

export function petFormFrom(pet: PetRow): PetFormValues {
  return {
    name: pet.name,
    species: pet.species,
    breed: pet.breed ?? "",
    gender: pet.gender,
    birth_date: pet.birth_date ?? "",
    adoption_date: pet.adoption_date ?? "",
    neutered: pet.neutered === 1,
    neutered_date: pet.neutered_date ?? "",
    microchip_id: pet.microchip_id ?? "",
    avatar_url: pet.avatar_url ?? "",
    weight_unit: pet.weight_unit,
    notes: pet.notes ?? "",
  };
}

const optional = (text: string): string | null => {
  const trimmed = text.trim();
  return trimmed === "" ? null : trimmed;
};

export function petPayload(form: PetFormValues): PetPayload {
  return {
    // The server trims the name and answers an empty one with its own message.
    name: form.name,
    species: form.species,
    breed: optional(form.breed),
    gender: form.gender,
    birth_date: optional(form.birth_date),
    adoption_date: optional(form.adoption_date),
    neutered: form.neutered,
    neutered_date: form.neutered ? optional(form.neutered_date) : null,
    microchip_id: optional(form.microchip_id),
    avatar_url: optional(form.avatar_url),
    weight_unit: form.weight_unit,
    notes: optional(form.notes),
  };
}
