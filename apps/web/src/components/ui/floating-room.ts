// Cards that float over the screens at the window's bottom (the update notice, the tour's card, the undo toast)
// cover a band of the main area while they show. The band's height, from the window's bottom edge up to the
// highest of them plus a gap, is kept in the root's --floating-room. The main area takes it as its scroll
// padding, so that the scroll that follows the focus stops above the band instead of leaving the focused
// control under a card, and as its end room, so that its last control can be scrolled above it (see
// .safe-main-pb, which also counts the phone's bottom bar and quick-log button, always there).
import { useLayoutEffect, type RefObject } from "react";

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

const cards = new Set<HTMLElement>();
let observer: ResizeObserver | null = null;

function measure() {
  const room = floatingRoom(
    [...cards].map((card) => card.getBoundingClientRect()),
    window.innerHeight,
  );
  const root = document.documentElement.style;
  if (room > 0) root.setProperty("--floating-room", `${room}px`);
  else root.removeProperty("--floating-room");
}

function add(card: HTMLElement) {
  if (cards.size === 0) {
    // A card keeps its size when the window crosses the breakpoint, but not its place.
    window.addEventListener("resize", measure);
    observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
  }
  cards.add(card);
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

/** Counts the element in the band while `shown`: from its first drawing (before paint) until it goes. */
export function useFloatingCard(ref: RefObject<HTMLElement | null>, shown: boolean) {
  useLayoutEffect(() => {
    const card = ref.current;
    if (!shown || !card) return;
    add(card);
    return () => remove(card);
  }, [ref, shown]);
}
