// Why a write the user started did not go through, drawn where it was started: inside its form, its dialog or
// the row of a list, so that on a phone it is not left in a banner scrolled out of sight.
import { useRef } from "react";
import { useNoteInSight } from "./note-in-sight";

export function FailureNote({
  message,
  className = "",
  inSight = false,
}: {
  message: string | null;
  className?: string;
  /** Scrolled into sight when it appears (a form's note under a long form on a phone), see useNoteInSight. */
  inSight?: boolean;
}) {
  const note = useRef<HTMLParagraphElement>(null);
  useNoteInSight(note, inSight ? message : null);
  if (!message) return null;
  return (
    <p
      ref={note}
      role="alert"
      className={`break-words rounded-xl border border-rose-200 bg-rose-50 px-3 py-2 text-sm text-rose-700 ${className}`}
    >
      {message}
    </p>
  );
}

/**
 * The note of a table's row, in a row of its own under it spanning the table. In a table that scrolls sideways
 * on a phone the note stays in the part in sight (where the row's button was pressed) and no wider than a
 * phone's screen, instead of spanning the whole table with its text scrolled out of sight; `inset` is the
 * `left-*` matching the cell's padding.
 */
export function FailureRow({
  message,
  colSpan,
  cellClassName,
  inset,
}: {
  message: string | null;
  colSpan: number;
  cellClassName: string;
  inset: string;
}) {
  if (!message) return null;
  return (
    <tr>
      <td colSpan={colSpan} className={cellClassName}>
        <FailureNote message={message} className={`sticky max-w-[calc(100vw-4rem)] ${inset}`} />
      </td>
    </tr>
  );
}
