import { Overlay } from "@/components/ui/dialog";
import { useLanguage } from "@/lib/i18n/language-context";
import type { NavTab, TabId } from "../tabs";

export function MoreSheet({
  tabs,
  activeTab,
  onNavigate,
  onClose,
}: {
  tabs: readonly NavTab[];
  activeTab: TabId;
  onNavigate(tab: TabId): void;
  onClose(): void;
}) {
  const { dict } = useLanguage();
  // The bottom bar (level 30) stays usable above the backdrop: its "更多" button closes the sheet again. What
  // floats on the page (the quick-log button, the update notice, the tour's card at level 10, the care screen's
  // undo toast at 15) sits under the sheet: it is inert while the sheet is open, and drawn above it, it would
  // hide tiles that its taps then reach.
  return (
    <Overlay
      className="fixed inset-0 z-20 bg-slate-900/40 print:hidden md:hidden"
      onClose={onClose}
      onBackdrop={onClose}
      keepLive='nav[aria-label="bottom"]'
      phoneOnly
      testId="more-sheet"
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label="更多"
        className="sheet-above-bar max-h-sheet absolute inset-x-0 overflow-y-auto rounded-t-3xl bg-white p-4 shadow-2xl"
      >
        <div className="grid grid-cols-3 gap-2.5">
          {tabs.map(({ id, navKey, icon: Icon }) => {
            const active = activeTab === id;
            return (
              <button
                key={id}
                type="button"
                data-tab={id}
                onClick={() => onNavigate(id)}
                className={`flex flex-col items-center gap-1.5 rounded-2xl border px-2 py-3 text-center text-xs font-medium transition ${
                  active ? "border-teal-200 bg-teal-50 text-teal-700" : "border-slate-100 bg-slate-50 text-slate-600"
                }`}
              >
                <Icon size={22} aria-hidden="true" />
                <span className="leading-tight">{dict.nav[navKey]}</span>
              </button>
            );
          })}
        </div>
      </div>
    </Overlay>
  );
}
