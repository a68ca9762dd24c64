import { Activity, CalendarDays, Droplets, LayoutDashboard, Menu, X, type LucideIcon } from "lucide-react";
import type { TabId } from "../tabs";

const ICONS: Partial<Record<TabId, LucideIcon>> = {
  dashboard: LayoutDashboard,
  daily: Droplets,
  growth: Activity,
  calendar: CalendarDays,
};

export function BottomBar({
  tabs,
  activeTab,
  moreOpen,
  showMore,
  onNavigate,
  onToggleMore,
}: {
  tabs: readonly { id: TabId; label: string }[];
  activeTab: TabId;
  moreOpen: boolean;
  showMore: boolean;
  onNavigate(tab: TabId): void;
  onToggleMore(): void;
}) {
  const button = "flex min-w-0 flex-1 flex-col items-center gap-0.5 py-1.5 text-[11px] font-medium transition";
  // Slate 600, not 500: over the more sheet's backdrop the see-through bar turns grey, and 500 falls below 4.5:1.
  const idle = "text-slate-600";
  return (
    <nav
      className="safe-bottom fixed inset-x-0 bottom-0 z-30 flex border-t border-slate-200 bg-white/90 px-2 pt-1 backdrop-blur print:hidden md:hidden"
      aria-label="bottom"
    >
      {tabs.map(({ id, label }) => {
        const Icon = ICONS[id] ?? LayoutDashboard;
        const active = activeTab === id;
        return (
          <button
            key={id}
            type="button"
            data-tab={id}
            onClick={() => onNavigate(id)}
            aria-current={active ? "page" : undefined}
            className={`${button} ${active ? "text-teal-700" : idle}`}
          >
            <Icon size={20} aria-hidden="true" />
            <span>{label}</span>
          </button>
        );
      })}
      {showMore && (
        <button
          type="button"
          onClick={onToggleMore}
          aria-expanded={moreOpen}
          className={`${button} ${moreOpen ? "text-teal-700" : idle}`}
        >
          {moreOpen ? <X size={20} aria-hidden="true" /> : <Menu size={20} aria-hidden="true" />}
          <span>更多</span>
        </button>
      )}
    </nav>
  );
}
