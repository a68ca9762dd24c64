import { describe, expect, it } from "vitest";
import type { PetRow } from "@/lib/types/pet";
import { changedFields } from "@/lib/changed-fields";
import { emptyPetForm, petFormFrom, petPayload } from "./pet-form";

const stored: PetRow = {
  id: "P1",
  name: "麻糬",
  species: "cat",
  breed: "布偶貓",
  gender: "female",
  birth_date: "2021-04-01",
  adoption_date: null,
  neutered: 1,
  neutered_date: "2022-01-05",
  microchip_id: null,
  avatar_url: "/api/v1/files/a.webp",
  weight_unit: "kg",
  status: "archived",
  archived_at: "2025-01-01",
  notes: null,
  created_at: "t",
  updated_at: "t",
};

describe("pet form", () => {
  it("starts a new pet as a cat weighed in kilograms", () => {
    expect(emptyPetForm()).toMatchObject({ species: "cat", gender: "unknown", weight_unit: "kg", neutered: false, name: "" });
  });

  it("sends every field, trimmed, with emptied ones as null, and never the status", () => {
    const form = { ...petFormFrom(stored), breed: "  ", notes: "  怕打雷 ", name: " 麻糬 " };
    const payload = petPayload(form);
    expect(payload).toEqual({
      name: " 麻糬 ",
      species: "cat",
      breed: null,
      gender: "female",
      birth_date: "2021-04-01",
      adoption_date: null,
      neutered: true,
      neutered_date: "2022-01-05",
      microchip_id: null,
      avatar_url: "/api/v1/files/a.webp",
      weight_unit: "kg",
      notes: "怕打雷",
    });
    expect(payload).not.toHaveProperty("status");
  });

  it("drops the neuter date once the box is unchecked", () => {
    expect(petPayload({ ...petFormFrom(stored), neutered: false }).neutered_date).toBeNull();
    expect(petPayload({ ...petFormFrom(stored), neutered_date: " " }).neutered_date).toBeNull();
  });
});

describe("pet edit body", () => {
  const opened = petPayload(petFormFrom(stored));

  it.each([
    ["nothing changed", {}, {}],
    ["a note added", { notes: "  每天散步  " }, { notes: "每天散步" }],
    ["a breed cleared", { breed: " " }, { breed: null }],
    ["neutering unticked", { neutered: false }, { neutered: false, neutered_date: null }],
    ["the name retyped as it was", { name: "麻糬" }, {}],
  ] as const)("%s: sends only that", (_case, edit, body) => {
    expect(changedFields(opened, petPayload({ ...petFormFrom(stored), ...edit }))).toEqual(body);
  });
});
