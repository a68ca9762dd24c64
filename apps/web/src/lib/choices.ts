/** One entry of a fixed list a select offers: the stored value and the text shown for it. */
export interface Choice {
  value: string;
  label: string;
}

/** The label of a known value, the raw value otherwise. */
export function labelOf(choices: readonly Choice[], value: string): string {
  return choices.find((c) => c.value === value)?.label ?? value;
}

/** Pets as choices, by name. */
export const petChoices = (pets: readonly { id: string; name: string }[]): Choice[] =>
  pets.map((p) => ({ value: p.id, label: p.name }));
