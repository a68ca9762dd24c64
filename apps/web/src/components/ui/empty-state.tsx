// What a screen shows when it has nothing yet: an optional icon tile, one line of text and optional actions.
import type { ReactNode } from "react";

export function EmptyState({ icon, message, children }: { icon?: ReactNode; message: ReactNode; children?: ReactNode }) {
  return (
    <div className="mx-auto flex max-w-xl flex-col items-center rounded-2xl border-2 border-dashed border-slate-200 bg-white px-6 py-12 text-center">
      {icon && <div className="mb-4 flex h-14 w-14 items-center justify-center rounded-2xl bg-teal-50 text-teal-700">{icon}</div>}
      <p className="text-sm text-slate-500">{message}</p>
      {children && <div className="mt-5 flex flex-wrap justify-center gap-3">{children}</div>}
    </div>
  );
}
