// A row's edit button fills a form that stands elsewhere on the screen (at its top): the focus left on the
// button would stay far from the form, under a floating card or below the window, and the next Tab would go on
// down the list. Opening moves the focus to the form's first field, with the form scrolled into view; leaving
// it (saved or cancelled) puts it back on the button that opened it.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";

const FIELDS = 'input:not([type="hidden"]):not(:disabled), select:not(:disabled), textarea:not(:disabled)';

/**
 * Counts a screen's openings of rows for editing: a form keyed only by the row's id would not see the row being
 * edited opened again, and the focus would stay on its button.
 */
export function useEditOpenings(): [number, () => void] {
  const [openings, setOpenings] = useState(0);
  return [openings, useCallback(() => setOpenings((n) => n + 1), [])];
}

/**
 * `editing` names the edit under way (a new value for each opening, even of the same row), or is null when the
 * form is not editing.
 */
export function useEditFormFocus(form: RefObject<HTMLElement | null>, editing: unknown) {
  const opener = useRef<HTMLElement | null>(null);
  // After the layers that closed with the same change (the nutrition card's 編輯) have given the focus back.
  useEffect(() => {
    const el = form.current;
    if (!el) return;
    const active = document.activeElement;
    if (editing !== null && editing !== undefined) {
      if (active instanceof HTMLElement && active !== document.body && !el.contains(active)) opener.current = active;
      el.scrollIntoView({ block: "start" });
      const first = [...el.querySelectorAll<HTMLElement>(FIELDS)].find((f) => f.getClientRects().length > 0);
      first?.focus({ preventScroll: true });
      first?.scrollIntoView({ block: "nearest" });
      return;
    }
    const back = opener.current;
    opener.current = null;
    // Unless the focus went elsewhere meanwhile.
    if (!back?.isConnected || back.closest("[inert]") || (active && active !== document.body && !el.contains(active))) return;
    back.focus({ preventScroll: true });
    back.scrollIntoView({ block: "nearest" });
  }, [form, editing]);
}
