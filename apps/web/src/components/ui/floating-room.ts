// Cards that float over the screens at the window's bottom (the update notice, the tour's card, the undo toast)
// cover a band of the main area while they show. The band's height, from the window's bottom edge up to the
// highest of them plus a gap, is kept in the root's --floating-room. The main area takes it as its scroll
// padding, so that the scroll that follows the focus stops above the band instead of leaving the focused
// control under a card, and as its end room, so that its last control can be scrolled above it (see
// .safe-main-pb, which also counts the phone's bottom bar and quick-log button, always there).
// A card that comes and goes over the others (the undo toast) stands on top of them rather than on them: the
// band of the cards that keep their place is kept in --floating-base, which such a card takes as its least
// distance from the window's bottom (see .above-floating-cards).
import { useLayoutEffect, type RefObject } from "react";
import { ringShows } from "./screen-focus";

/** Room between the band and a control scrolled above it, so that a focus ring stands clear of the card. */
export const FLOATING_GAP_PX = 12;

export interface LayerBox {
  top: number;
  width: number;
  height: number;
}

/** The band's height for cards drawn at these boxes in a window this tall; 0 when none is drawn in it. */
export function floatingRoom(boxes: readonly LayerBox[], windowHeight: number): number {
  const tops = boxes.filter((b) => b.width > 0 && b.height > 0).map((b) => b.top);
  if (tops.length === 0) return 0;
  const band = Math.ceil(windowHeight - Math.min(...tops));
  return band > 0 ? band + FLOATING_GAP_PX : 0;
}

/** The cards that show, each with whether it stands on top of the others. */
const cards = new Map<HTMLElement, boolean>();
let observer: ResizeObserver | null = null;

function setRoom(name: string, room: number) {
  const root = document.documentElement.style;
  if (room > 0) root.setProperty(name, `${room}px`);
  else root.removeProperty(name);
}

function measure() {
  const band = (all: boolean) =>
    floatingRoom(
      [...cards].filter(([, onTop]) => all || !onTop).map(([card]) => card.getBoundingClientRect()),
      window.innerHeight,
    );
  setRoom("--floating-base", band(false));
  // Read after that: a card on top has moved to the base's new height by then.
  setRoom("--floating-room", band(true));
  keepFocusClear();
}

/**
 * A card that comes (the undo toast after a check-in from the keyboard) may land over the focused control of
 * the screen: it is scrolled above the band again, as the scroll that follows the focus would have placed it.
 */
function keepFocusClear() {
  const el = document.activeElement;
  const main = el?.closest("main");
  if (!(el instanceof HTMLElement) || !main || !ringShows(el)) return;
  const box = main.getBoundingClientRect();
  const bottom = Math.min(box.bottom, window.innerHeight) - (parseFloat(getComputedStyle(main).scrollPaddingBottom) || 0);
  if (el.getBoundingClientRect().bottom > bottom) el.scrollIntoView({ block: "nearest" });
}

function add(card: HTMLElement, onTop: boolean) {
  if (cards.size === 0) {
    // A card keeps its size when the window crosses the breakpoint, but not its place.
    window.addEventListener("resize", measure);
    observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
  }
  cards.set(card, onTop);
  observer?.observe(card);
  measure();
}

function remove(card: HTMLElement) {
  cards.delete(card);
  observer?.unobserve(card);
  if (cards.size === 0) {
    window.removeEventListener("resize", measure);
    observer?.disconnect();
    observer = null;
  }
  measure();
}

/**
 * Counts the element in the band while `shown`: from its first drawing (before paint) until it goes. With
 * `onTop`, the element stands above the other cards (its class places it by --floating-base) and is left out
 * of that base.
 */
export function useFloatingCard(ref: RefObject<HTMLElement | null>, shown: boolean, onTop = false) {
  useLayoutEffect(() => {
    const card = ref.current;
    if (!shown || !card) return;
    add(card, onTop);
    return () => remove(card);
  }, [ref, shown, onTop]);
}
