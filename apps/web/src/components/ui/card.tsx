// The white surface that screens are built of: an optional heading (with icon and a right-hand action such
// as a "view all" link) over the card's content.
import { useId, type ReactNode } from "react";

export function Card({
  title,
  icon,
  action,
  wrapAction = false,
  testId,
  className = "",
  children,
}: {
  title?: ReactNode;
  icon?: ReactNode;
  /** Drawn at the right of the heading row. */
  action?: ReactNode;
  /** Let the action move under the title when the row is too narrow for both, instead of squeezing them. */
  wrapAction?: boolean;
  testId?: string;
  className?: string;
  children: ReactNode;
}) {
  const headingId = useId();
  const hasHeader = title !== undefined || action !== undefined;
  return (
    <section
      className={`min-w-0 rounded-2xl border border-slate-200 bg-white p-4 shadow-sm md:p-5 ${className}`}
      aria-labelledby={title !== undefined ? headingId : undefined}
      data-testid={testId}
    >
      {hasHeader && (
        <div className={`mb-3 flex items-center justify-between gap-3 ${wrapAction ? "flex-wrap gap-y-2" : ""}`}>
          {title !== undefined && (
            <h2 id={headingId} className="flex min-w-0 items-center gap-2 text-base font-semibold text-slate-900">
              {icon}
              {title}
            </h2>
          )}
          {action}
        </div>
      )}
      {children}
    </section>
  );
}
