import type { ReactNode } from "react";

/** The frame of the three figure cards: a title, the figures, one muted line; a button when clickable. */
export function FigureCard({
  title,
  children,
  footer,
  onClick,
  testId,
}: {
  title: string;
  children: ReactNode;
  footer: ReactNode;
  onClick?: () => void;
  testId?: string;
}) {
  const body = (
    <>
      <div className="text-xs font-medium text-slate-500">{title}</div>
      <div className="mt-2 flex flex-wrap items-baseline gap-x-2 gap-y-1">{children}</div>
      <div className="mt-2 truncate text-xs text-slate-400">{footer}</div>
    </>
  );
  const box = "min-w-0 rounded-2xl border border-slate-200 bg-white p-4 text-left shadow-sm";
  return onClick ? (
    <button type="button" onClick={onClick} className={`${box} transition hover:shadow-md`} data-testid={testId}>
      {body}
    </button>
  ) : (
    <div className={box} data-testid={testId}>
      {body}
    </div>
  );
}
