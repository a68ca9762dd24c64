// What a list or card shows when its read failed: the reason, never the empty text or a zero (the journal is not
// empty, it is unknown), and that it reads again by itself once the server answers.
import type { ReactNode } from "react";
import { fillTemplate } from "@/lib/i18n";
import { useLanguage } from "@/lib/i18n/language-context";
import type { ReadState } from "@/lib/react-query";
import { LoadingLines } from "./loading-placeholder";

export function ReadFailure({ reason, className = "" }: { reason: string; className?: string }) {
  const { dict } = useLanguage();
  return (
    // A span, so that it can also stand in a field's label in place of a choice that could not be read.
    <span
      role="status"
      data-testid="read-failure"
      className={`block break-words rounded-xl border border-rose-200 bg-rose-50 px-3 py-2 text-sm text-rose-700 ${className}`}
    >
      {fillTemplate(dict.common.readFailed, { reason })}
    </span>
  );
}

/**
 * Draws what is read from the journal by its `readState`: the placeholder until the first answer, the failure's
 * reason in place of the content when nothing was read before, above the content read before when a later read
 * failed, else the content.
 */
export function ReadGate({
  read,
  placeholder = <LoadingLines />,
  failureClassName = "",
  children,
}: {
  read: ReadState;
  placeholder?: ReactNode;
  /** Places the reason in a grid ("sm:col-span-3"). */
  failureClassName?: string;
  children: ReactNode;
}) {
  if (read.loading) return <>{placeholder}</>;
  if (read.failure !== null && !read.answered) return <ReadFailure reason={read.failure} className={failureClassName} />;
  // The content keeps its place whether the reason stands above it or not: a later read that fails, or answers
  // again, must not draw the rows anew, which would take the keyboard's focus and a half-typed field with them.
  return (
    <>
      {read.failure !== null ? <ReadFailure reason={read.failure} className={`mb-3 ${failureClassName}`} /> : null}
      {children}
    </>
  );
}

/** A screen drawn from a read that failed with nothing read before: the reason in place of the whole screen. */
export function ReadFailureScreen({ reason }: { reason: string }) {
  return (
    <div className="mx-auto mt-4 max-w-2xl md:mt-10">
      <ReadFailure reason={reason} className="px-4 py-3" />
    </div>
  );
}
