import { useEditFormFocus } from "@/components/ui/edit-form-focus";
import { useMemo, useRef, useState } from "react";
import type { PetWithSummary } from "@/lib/types/pet";
import { useWikiNotes, type WikiNoteDto } from "../api/get-wiki-notes";
import { WikiCard } from "./wiki-card";
import { WikiForm } from "./wiki-form";
import { ReadGate } from "@/components/ui/read-failure";
import { readState } from "@/lib/react-query";

function matches(note: WikiNoteDto, needle: string): boolean {
  return (
    note.title.toLowerCase().includes(needle) ||
    note.content_markdown.toLowerCase().includes(needle) ||
    note.tags.some((tag) => tag.toLowerCase().includes(needle))
  );
}

export function WikiTab({ pets, onError }: { pets: PetWithSummary[]; onError(message: string | null): void }) {
  const notesQuery = useWikiNotes();
  const notes = notesQuery.data ?? [];
  const [search, setSearch] = useState("");
  const [editing, setEditing] = useState<{ note: WikiNoteDto; seq: number } | null>(null);
  const needle = search.trim().toLowerCase();
  const shown = useMemo(() => (needle ? notes.filter((n) => matches(n, needle)) : notes), [notes, needle]);
  const petNames = useMemo(() => new Map(pets.map((p) => [p.id, p.name])), [pets]);
  // The form, at the screen's top, takes the focus from the row's button while editing, and gives it back.
  const formRef = useRef<HTMLDivElement>(null);
  useEditFormFocus(formRef, editing?.seq ?? null);

  return (
    <div className="space-y-4">
      <div ref={formRef} className="scroll-mt-4">
        <WikiForm pets={pets} editing={editing} onEditEnd={() => setEditing(null)} onError={onError} />
      </div>
      <input
        type="search"
        className="w-full rounded-xl border border-slate-200 bg-white px-3 py-2 text-sm text-slate-800 outline-none focus:border-teal-500 focus:ring-2 focus:ring-teal-100"
        placeholder="搜尋維基標題、內容或標籤..."
        aria-label="搜尋維基"
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      <ReadGate read={readState(notesQuery)}>
        {shown.length === 0 ? (
          <div className="rounded-2xl border border-dashed border-slate-200 bg-white px-4 py-10 text-center text-sm text-slate-500">
            尚無維基筆記
          </div>
        ) : (
          <div className="grid gap-3 md:grid-cols-2">
            {shown.map((note) => (
              <WikiCard
                key={note.id}
                note={note}
                petName={note.pet_id ? (petNames.get(note.pet_id) ?? "寵物") : null}
                onEdit={(n) => {
                  setEditing((e) => ({ note: n, seq: (e?.seq ?? 0) + 1 }));
                }}
              />
            ))}
          </div>
        )}
      </ReadGate>
    </div>
  );
}
