import type { ReactNode } from "react";

/** One filter chip of a chip row. */
export function Chip({
  active,
  onClick,
  value,
  children,
}: {
  active: boolean;
  onClick(): void;
  value?: string;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-pressed={active}
      data-chip={value}
      onClick={onClick}
      className={`rounded-full border px-3 py-1 text-xs font-medium transition ${
        active ? "border-teal-200 bg-teal-50 text-teal-700" : "border-slate-200 bg-white text-slate-600 hover:bg-slate-50"
      }`}
    >
      {children}
    </button>
  );
}
