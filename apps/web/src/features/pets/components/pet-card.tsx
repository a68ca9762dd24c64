import { Archive, Pen, RotateCcw, Trash2 } from "lucide-react";
import { useId, type MouseEvent, type ReactNode } from "react";
import { PetAvatar } from "@/components/pet-avatar";
import { IconButton } from "@/components/ui/button";
import { ageText, weightText } from "@/lib/formatters";
import { useLanguage } from "@/lib/i18n/language-context";
import { speciesProfile } from "@/lib/species-profiles";
import type { PetWithSummary } from "@/lib/types/pet";
import { FailureNote } from "@/components/ui/failure-note";

/** An icon button of the card; its click must not reach the card, which selects the pet. */
function CardButton({ onClick, ...rest }: { label: string; tone?: "danger"; onClick(): void; children: ReactNode }) {
  return (
    <IconButton
      {...rest}
      size="md"
      onClick={(e: MouseEvent) => {
        e.stopPropagation();
        onClick();
      }}
    />
  );
}

export function PetCard({
  pet,
  selected,
  onSelect,
  onEdit,
  onToggleArchive,
  onDelete,
  failure,
}: {
  pet: PetWithSummary;
  selected: boolean;
  onSelect(): void;
  onEdit(): void;
  onToggleArchive(): void;
  onDelete(): void;
  /** Why the last archive or restore of this pet did not go through. */
  failure: string | null;
}) {
  const { dict, locale } = useLanguage();
  const nameId = useId();
  const profile = speciesProfile(pet.species);
  const archived = pet.status === "archived";
  const columns: [string, string][] = [];
  if (profile.usesWeight) {
    columns.push([
      dict.pets.latestWeight,
      pet.latest_weight_kg === null ? "—" : weightText(pet.latest_weight_kg, pet.weight_unit),
    ]);
  } else {
    columns.push(["照護重點", "水質與換水追蹤"]);
  }
  if (profile.showNeutered) {
    columns.push([dict.pets.neuterStatus, pet.neutered === 1 ? dict.pets.neutered : dict.pets.notNeutered]);
  }
  columns.push([profile.idFieldLabel, pet.microchip_id || "—"]);

  // The card is a group, not a control: selecting the pet is its own button (avatar, name and the line under
  // it, which make its name), and the edit, archive and delete buttons stand beside it. A click anywhere
  // else on the card selects too, for the mouse; the keyboard has the select button for that.
  return (
    <div
      role="group"
      aria-labelledby={nameId}
      data-testid="pet-card"
      data-pet-id={pet.id}
      data-selected={selected}
      onClick={onSelect}
      className={`min-w-0 cursor-pointer rounded-2xl border bg-white p-4 shadow-sm transition hover:shadow-md md:p-5 ${
        selected ? "border-teal-500 ring-2 ring-teal-100" : "border-slate-200"
      } ${archived ? "opacity-75" : ""}`}
    >
      <div className="flex items-start gap-3">
        <button
          type="button"
          aria-current={selected ? "true" : undefined}
          data-testid="pet-card-select"
          onClick={(e) => {
            // The card's own click handler selects once.
            e.stopPropagation();
            onSelect();
          }}
          className="-m-1 flex min-w-0 flex-1 items-start gap-3 rounded-xl p-1 text-left"
        >
          <PetAvatar avatarUrl={pet.avatar_url} species={pet.species} name="" size="sm" />
          <span className="min-w-0 flex-1">
            <span className="flex flex-wrap items-center gap-2">
              <span id={nameId} className="truncate text-base font-semibold text-slate-900" title={pet.name}>
                {pet.name}
              </span>
              {archived && (
                <span className="rounded-full bg-violet-50 px-2 py-0.5 text-[11px] font-medium text-violet-700">
                  {dict.pets.rainbowBadge}
                </span>
              )}
            </span>
            <span className="mt-0.5 block break-words text-xs text-slate-500" data-testid="pet-age-line">
              {profile.label}
              {pet.breed ? `・${pet.breed}` : ""}・{ageText(pet.birth_date, undefined, locale)}
            </span>
          </span>
        </button>
        <div className="-mr-1 -mt-1 flex shrink-0 items-center">
          <CardButton label="編輯檔案" onClick={onEdit}>
            <Pen size={16} />
          </CardButton>
          {archived ? (
            <CardButton label="恢復活躍狀態" onClick={onToggleArchive}>
              <RotateCcw size={16} />
            </CardButton>
          ) : (
            <CardButton label="彩虹橋歸檔" onClick={onToggleArchive}>
              <Archive size={16} />
            </CardButton>
          )}
          <CardButton label="刪除" tone="danger" onClick={onDelete}>
            <Trash2 size={16} />
          </CardButton>
        </div>
      </div>
      <dl
        className={`mt-4 grid gap-2 rounded-xl bg-slate-50 p-3 text-center ${columns.length === 3 ? "grid-cols-3" : "grid-cols-2"}`}
      >
        {columns.map(([label, value]) => (
          <div key={label} className="min-w-0">
            <dt className="truncate text-[11px] text-slate-400">{label}</dt>
            <dd className="mt-0.5 text-sm font-semibold tabular-nums text-slate-800 [overflow-wrap:anywhere]" title={value}>
              {value}
            </dd>
          </div>
        ))}
      </dl>
      <FailureNote message={failure} className="mt-3" />
    </div>
  );
}
