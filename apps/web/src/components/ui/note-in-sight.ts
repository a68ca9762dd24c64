// A screen draws its notes at its top (the error box, the growth screen's banner of fired weight alerts), while
// the form whose save raised one may stand far below: on a phone the note would come and go out of sight, and a
// save would seem to do nothing. When a note appears or changes, it is scrolled into sight; when that leaves
// the focused control out of sight, the note takes the focus (ringed for the keyboard), so that the focus is
// never left where nothing shows it. A note inside a dialog is kept in sight in the dialog's own scroller the
// same way (the dialog stands over every floating layer).
import { useLayoutEffect, type RefObject } from "react";

/**
 * Whether some of the element shows in the area (a dialog, or the main area clear of the bottom room kept for
 * floating controls).
 */
function inSight(el: Element, area: HTMLElement): boolean {
  const box = area.getBoundingClientRect();
  const bottom = Math.min(box.bottom, window.innerHeight) - (parseFloat(getComputedStyle(area).scrollPaddingBottom) || 0);
  const r = el.getBoundingClientRect();
  return r.bottom > box.top && r.top < bottom;
}

/** Brings the note at `ref` into sight each time `shown` turns to another truthy value. */
export function useNoteInSight(ref: RefObject<HTMLElement | null>, shown: unknown) {
  useLayoutEffect(() => {
    const note = ref.current;
    const area = note?.closest<HTMLElement>("[role='dialog'], [role='alertdialog']") ?? note?.closest("main");
    if (!shown || !note || !area || area.closest("[inert]")) return;
    // Focusable from the start, so that it is scrolled with the room its ring needs (see index.css).
    if (!note.hasAttribute("tabindex")) note.setAttribute("tabindex", "-1");
    note.scrollIntoView({ block: "nearest" });
    const focused = document.activeElement;
    if (!(focused instanceof HTMLElement) || !area.contains(focused) || focused === note || inSight(focused, area)) return;
    note.focus({ preventScroll: true });
  }, [ref, shown]);
}
