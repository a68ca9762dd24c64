import { CircleHelp } from "lucide-react";
import { BrandLogo } from "@/components/brand-logo";
import type { PetWithSummary } from "@/lib/types/pet";
import { useLanguage } from "@/lib/i18n/language-context";
import type { NavTab, TabId } from "../tabs";
import { PetPicker } from "./pet-picker";
import { ThemeToggle } from "./theme-toggle";

export function Sidebar({
  tabs,
  activeTab,
  onNavigate,
  pets,
  selectedPetId,
  onSelectPet,
  onRestartTour,
}: {
  tabs: readonly NavTab[];
  activeTab: TabId;
  onNavigate(tab: TabId): void;
  pets: PetWithSummary[];
  selectedPetId: string | null;
  onSelectPet(id: string): void;
  onRestartTour: (() => void) | null;
}) {
  const { dict } = useLanguage();
  return (
    <aside className="hidden w-60 shrink-0 flex-col overflow-y-auto border-r border-slate-200 bg-white md:flex">
      <div className="flex items-center gap-2.5 px-5 pb-4 pt-5">
        <BrandLogo size={32} />
        <span className="min-w-0 flex-1 truncate whitespace-nowrap text-base font-bold text-slate-900">{dict.app.name}</span>
        <ThemeToggle />
      </div>
      {pets.length > 0 && (
        <div className="mx-4 mb-3 rounded-2xl border border-slate-100 bg-slate-50 p-3">
          <div className="mb-1.5 text-xs font-medium text-slate-500">{dict.app.viewingPet}</div>
          <PetPicker pets={pets} selectedId={selectedPetId} onSelect={onSelectPet} showArchivedTag className="w-full" />
        </div>
      )}
      <nav className="flex-1 space-y-1 px-3" aria-label="main">
        {tabs.map(({ id, navKey, icon: Icon }) => {
          const active = activeTab === id || (id === "growth" && activeTab === "vet-card");
          return (
            <button
              key={id}
              type="button"
              onClick={() => onNavigate(id)}
              data-tab={id}
              aria-current={active ? "page" : undefined}
              className={`flex w-full items-center gap-3 rounded-xl px-3 py-2.5 text-left text-sm font-medium transition ${
                active ? "bg-teal-50 text-teal-700" : "text-slate-600 hover:bg-slate-50 hover:text-slate-900"
              }`}
            >
              <Icon size={18} aria-hidden="true" />
              <span className="truncate">{dict.nav[navKey]}</span>
            </button>
          );
        })}
      </nav>
      {onRestartTour && (
        <div className="border-t border-slate-100 px-3 py-3">
          <button
            type="button"
            onClick={onRestartTour}
            title="重新開始新手教學"
            aria-label="重新開始新手教學"
            className="inline-flex h-9 w-9 items-center justify-center rounded-xl text-slate-400 transition hover:bg-slate-100 hover:text-slate-700"
          >
            <CircleHelp size={18} />
          </button>
        </div>
      )}
    </aside>
  );
}
