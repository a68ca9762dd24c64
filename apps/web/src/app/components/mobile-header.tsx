import { CircleHelp } from "lucide-react";
import { BrandLogo } from "@/components/brand-logo";
import type { PetWithSummary } from "@/lib/types/pet";
import { useLanguage } from "@/lib/i18n/language-context";
import { PetPicker } from "./pet-picker";
import { ThemeToggle } from "./theme-toggle";

export function MobileHeader({
  pets,
  selectedPetId,
  onSelectPet,
  onRestartTour,
}: {
  pets: PetWithSummary[];
  selectedPetId: string | null;
  onSelectPet(id: string): void;
  onRestartTour: (() => void) | null;
}) {
  const { dict } = useLanguage();
  return (
    <header className="flex shrink-0 items-center gap-2 border-b border-slate-200 bg-white px-3.5 py-2.5 print:hidden md:hidden">
      <BrandLogo size={28} />
      <span className="min-w-0 flex-1 truncate text-base font-bold text-slate-900">{dict.app.name}</span>
      {onRestartTour && (
        <button
          type="button"
          onClick={onRestartTour}
          title="重新開始新手教學"
          aria-label="重新開始新手教學"
          className="inline-flex h-9 w-9 items-center justify-center rounded-xl text-slate-400 hover:bg-slate-100 hover:text-slate-700"
        >
          <CircleHelp size={18} />
        </button>
      )}
      <ThemeToggle />
      <PetPicker
        pets={pets}
        selectedId={selectedPetId}
        onSelect={onSelectPet}
        showArchivedTag={false}
        className="max-w-[130px]"
      />
    </header>
  );
}
