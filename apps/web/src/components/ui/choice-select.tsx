import type { SelectHTMLAttributes } from "react";
import type { Choice } from "@/lib/choices";
import { inputClass } from "./field";

/** A select over fixed choices, with an optional empty first option (for "all" or "none"). */
export function ChoiceSelect({
  choices,
  empty,
  onValue,
  ...rest
}: Omit<SelectHTMLAttributes<HTMLSelectElement>, "onChange"> & {
  choices: readonly Choice[];
  empty?: string;
  onValue(value: string): void;
}) {
  return (
    <select className={inputClass} onChange={(e) => onValue(e.target.value)} {...rest}>
      {empty !== undefined && <option value="">{empty}</option>}
      {choices.map((c) => (
        <option key={c.value} value={c.value}>
          {c.label}
        </option>
      ))}
    </select>
  );
}
