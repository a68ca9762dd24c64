/** A pet as the API returns it; `neutered` is 0 or 1. */
export interface PetRow {
  id: string;
  name: string;
  species: string;
  breed: string | null;
  gender: string;
  birth_date: string | null;
  adoption_date: string | null;
  neutered: number;
  neutered_date: string | null;
  microchip_id: string | null;
  avatar_url: string | null;
  weight_unit: string;
  status: "active" | "archived";
  archived_at: string | null;
  notes: string | null;
  created_at: string;
  updated_at: string;
}

/** A pet with its newest live weight: the element of the pets list that the shell and screens read. */
export interface PetWithSummary extends PetRow {
  latest_weight_kg: number | null;
  latest_weight_date: string | null;
}
