import type { ReactNode } from "react";
import { BrandLogo } from "@/components/brand-logo";

/**
 * A card that stands in for the whole journal on a page that must not draw one (a page the server will not
 * answer, a window whose journal is open elsewhere): the brand, an icon, a title and what to do.
 */
export function JournalStandIn({
  name,
  icon,
  title,
  testId,
  reason,
  children,
}: {
  name: string;
  icon: ReactNode;
  title: string;
  testId: string;
  reason?: string;
  children: ReactNode;
}) {
  const titleId = `${testId}-title`;
  return (
    <main
      className="h-app flex items-center justify-center overflow-y-auto bg-[#F8FAFC] px-4 py-8"
      data-testid={testId}
      data-reason={reason}
    >
      <section className="w-full max-w-md rounded-2xl border border-slate-200 bg-white p-6 shadow-sm" aria-labelledby={titleId}>
        <div className="flex items-center gap-2.5">
          <BrandLogo size={36} />
          <span className="text-sm font-semibold text-slate-700">{name}</span>
        </div>
        <span className="mt-5 flex h-12 w-12 items-center justify-center rounded-full bg-amber-100 text-amber-700">{icon}</span>
        <h1 id={titleId} className="mt-3 text-lg font-bold text-slate-900">
          {title}
        </h1>
        {children}
      </section>
    </main>
  );
}
