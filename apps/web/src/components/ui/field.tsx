// A labelled form field: the label above its control and, when given, an error line under it. Give the
// control `inputClass` (text inputs, selects and text areas all share it).
import type { ReactNode } from "react";

export const inputClass =
  "w-full rounded-xl border border-slate-200 bg-white px-3 py-2 text-sm text-slate-800 outline-none transition focus:border-teal-500 focus:ring-2 focus:ring-teal-100";

export function Field({
  label,
  error,
  className = "",
  children,
}: {
  label: ReactNode;
  /** Shown under the control in rose when set. */
  error?: string | null;
  className?: string;
  /** The control; the surrounding label element ties the text to it. */
  children: ReactNode;
}) {
  return (
    <label className={`block min-w-0 ${className}`}>
      <span className="mb-1 block text-xs font-medium text-slate-600">{label}</span>
      {children}
      {error && <span className="mt-1 block text-xs text-rose-600">{error}</span>}
    </label>
  );
}
