import { BookOpen, Utensils } from "lucide-react";
import { useRef, useState } from "react";
import { useNoteInSight } from "@/components/ui/note-in-sight";
import { Tabs } from "@/components/ui/tabs";
import { useFoodMatrix } from "@/lib/api/get-food-matrix";
import { useLanguage } from "@/lib/i18n/language-context";
import type { PetWithSummary } from "@/lib/types/pet";
import { useWikiNotes } from "../api/get-wiki-notes";
import { DietTab } from "./diet-tab";
import { WikiTab } from "./wiki-tab";
import { countSuffix } from "@/lib/react-query";

type DietWikiTab = "diet" | "wiki";

/** The food library with each pet's ratings, and the care wiki; one error box serves both tabs. */
export function DietWikiScreen({ pets, pet }: { pets: PetWithSummary[]; pet: PetWithSummary | null }) {
  const { dict } = useLanguage();
  const [tab, setTab] = useState<DietWikiTab>("diet");
  const [error, setError] = useState<string | null>(null);
  // It stands above the forms whose saves raise it.
  const errorBox = useRef<HTMLDivElement>(null);
  useNoteInSight(errorBox, error);
  const foodsQuery = useFoodMatrix();
  const notesQuery = useWikiNotes();
  // A count shows once its list has answered, never a 0 for one still loading or one whose read failed.

  return (
    <div className="mx-auto max-w-6xl space-y-4" data-testid="diet-wiki-screen">
      <header className="flex flex-col gap-3 lg:flex-row lg:flex-wrap lg:items-end lg:justify-between">
        {/* The title takes what the controls leave; when that is too little, the controls move below it
            in one row instead of squeezing their tabs onto two. */}
        <div className="min-w-0 lg:min-w-[16rem] lg:flex-1">
          <h1 className="text-2xl font-bold text-slate-900">{dict.dietWiki.title}</h1>
          <p className="mt-1 text-sm text-slate-500">{dict.dietWiki.subtitle}</p>
        </div>
        <Tabs
          label={dict.dietWiki.title}
          active={tab}
          onChange={setTab}
          tabs={[
            {
              id: "diet",
              icon: Utensils,
              label: `${dict.dietWiki.tabDiet}${countSuffix(foodsQuery, foodsQuery.data?.foods.length ?? 0)}`,
            },
            {
              id: "wiki",
              icon: BookOpen,
              label: `${dict.dietWiki.tabWiki}${countSuffix(notesQuery, notesQuery.data?.length ?? 0)}`,
            },
          ]}
        />
      </header>
      {error && (
        <div
          ref={errorBox}
          role="alert"
          className="rounded-xl border border-rose-200 bg-rose-50 px-4 py-2.5 text-sm text-rose-700"
        >
          {error}
        </div>
      )}
      {/* Both tabs stay mounted, so a half-written form survives a look at the other tab. */}
      <div hidden={tab !== "diet"}>
        <DietTab pets={pets} pet={pet} onError={setError} />
      </div>
      <div hidden={tab !== "wiki"}>
        <WikiTab pets={pets} onError={setError} />
      </div>
    </div>
  );
}
