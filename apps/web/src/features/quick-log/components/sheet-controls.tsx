import type { ReactNode } from "react";
import { Button } from "@/components/ui/button";

/** A two-state choice of the sheet, filled teal while chosen. */
export function Toggle({ active, onClick, children }: { active: boolean; onClick(): void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-pressed={active}
      onClick={onClick}
      className={`rounded-xl border px-3 py-2 text-sm font-medium transition ${
        active ? "border-teal-700 bg-teal-700 text-white" : "border-slate-200 bg-white text-slate-700"
      }`}
    >
      {children}
    </button>
  );
}

/** The full-width save button of a mode: "儲存中…" while its request runs. */
export function SubmitButton({
  pending,
  disabled = false,
  children,
}: {
  pending: boolean;
  disabled?: boolean;
  children: ReactNode;
}) {
  return (
    <Button type="submit" size="lg" className="w-full" disabled={pending || disabled} data-testid="quick-submit">
      {pending ? "儲存中…" : children}
    </Button>
  );
}
