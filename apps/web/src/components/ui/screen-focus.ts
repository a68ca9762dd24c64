// Where the focus goes when the control that had it goes away with what held it (a dialog whose opener is gone,
// a card floating over the screen that closes): the screen's heading, else the main area. Left alone, the focus
// would fall to the page body, where nothing shows it and the next Tab starts again at the top of the page.
import { useLayoutEffect, type RefObject } from "react";

const focusLost = () => document.activeElement === null || document.activeElement === document.body;

/** Whether the element shows the keyboard's focus ring; browsers without the selector show it. */
export function ringShows(el: Element): boolean {
  try {
    return el.matches(":focus-visible");
  } catch {
    return true;
  }
}

/**
 * Focuses the screen's heading (made focusable for this; its ring shows for the keyboard only, see index.css),
 * else the main area. A keyboard user, who sees the ring, gets the heading scrolled into view; a pointer user's
 * place on the screen is kept. Nothing while a modal layer holds the page inert.
 */
export function focusScreen() {
  const main = document.querySelector("main");
  if (!main || main.closest("[inert]")) return;
  const target = main.querySelector<HTMLElement>("h1") ?? main;
  if (!target.hasAttribute("tabindex")) target.setAttribute("tabindex", "-1");
  target.focus({ preventScroll: true });
  if (ringShows(target)) target.scrollIntoView({ block: "nearest" });
}

/**
 * For a card that floats over the screen without holding the page (the tour's, the update notice, a toast)
 * and holds the focus: when a control inside it goes away, the focus goes to the card's control marked
 * `data-focus-fallback` (else to the screen); when the card itself goes (it stops being `shown`, or unmounts),
 * to the screen (focusScreen). Both happen within the drawing that removes the control, before anything else
 * can read where the focus is.
 */
export function useFocusStaysOffBody(ref: RefObject<HTMLElement | null>, shown: boolean) {
  useLayoutEffect(() => {
    const card = ref.current;
    if (!shown || !card) return;
    let holds = card.contains(document.activeElement);
    const onIn = () => {
      holds = true;
    };
    const onOut = (e: FocusEvent) => {
      if (e.relatedTarget instanceof Node) {
        holds = card.contains(e.relatedTarget);
        return;
      }
      // Nowhere to go: the window lost the focus (it comes back here), the control went away (the focus is to
      // be handed on), or a click landed on nothing focusable (the user let it go).
      const from = e.target as Node;
      queueMicrotask(() => {
        if (from.isConnected && focusLost()) holds = false;
      });
    };
    const inner = new MutationObserver(() => {
      if (!holds || !focusLost() || !card.isConnected) return;
      const fallback = card.querySelector<HTMLElement>("[data-focus-fallback]");
      if (fallback) fallback.focus();
      else focusScreen();
    });
    card.addEventListener("focusin", onIn);
    card.addEventListener("focusout", onOut);
    inner.observe(card, { childList: true, subtree: true });
    return () => {
      card.removeEventListener("focusin", onIn);
      card.removeEventListener("focusout", onOut);
      inner.disconnect();
      // The card is leaving (its nodes may still be in place): once this drawing is done, the page is.
      if (holds)
        queueMicrotask(() => {
          if (focusLost()) focusScreen();
        });
    };
  }, [ref, shown]);
}
