import { inputClass } from "@/components/ui/field";

/** A select that narrows a screen to one pet: "全部寵物" (the empty value), then every pet by name. */
export function PetFilterSelect({
  pets,
  value,
  onChange,
  testId,
}: {
  pets: readonly { id: string; name: string }[];
  value: string;
  onChange(petId: string): void;
  testId?: string;
}) {
  // As wide as its longest name, but never wider than its row nor, beside other controls, 20rem: a longer name
  // is cut, and whole on hover.
  const chosen = pets.find((pet) => pet.id === value)?.name ?? "全部寵物";
  return (
    <select
      className={`${inputClass.replace("w-full", "w-auto")} min-w-0 max-w-full truncate pr-8 sm:max-w-xs`}
      value={value}
      title={chosen}
      aria-label="寵物"
      onChange={(e) => onChange(e.target.value)}
      data-testid={testId}
    >
      <option value="">全部寵物</option>
      {pets.map((pet) => (
        <option key={pet.id} value={pet.id}>
          {pet.name}
        </option>
      ))}
    </select>
  );
}
