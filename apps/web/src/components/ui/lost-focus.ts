// A control that goes away while it holds the focus (a row's delete button once its row is gone, an undo button
// its row replaces by a mark, a field disabled under the cursor) leaves the focus on the page body, where nothing
// shows it and the next Tab starts again at the top of the page. One watcher for the whole page hands it on
// instead: to the same control of the next row (else the row before), where a keyboard user deleting rows one by
// one expects it; else to the heading of the card or dialog that held the list; else to the screen's heading.
// A layer that holds the page inert (a dialog) hands the focus back itself when it closes; a card that floats
// over the screen does so for its own controls (useFocusStaysOffBody): both run before this watcher looks.
import { useEffect } from "react";
import { focusScreen, ringShows } from "./screen-focus";

/** Where a node stands among its siblings, nearest first on each side. */
export interface Place<N> {
  node: N;
  parent: N | null;
  after: readonly N[];
  before: readonly N[];
}

/** What the search needs to know of the page; the page's own tree below, a small model in the tests. */
export interface RowTree<N> {
  /** The place of a node that is still on the page. */
  placeOf(node: N): Place<N>;
  /** Whether two nodes are rows drawn alike (the same element, class and test id). */
  sameKind(a: N, b: N): boolean;
  /** The row's control that matches the lost one and can take the focus, if it has one. */
  control(row: N): N | null;
  /** A card or a dialog: the search does not climb out of one it climbed into. */
  bounds(node: N): boolean;
  /** The main area or the page body: the search stops below it. */
  isTop(node: N): boolean;
}

/**
 * The control like the lost one in the nearest row drawn like the lost control's row: the rows after it first,
 * nearest first, then the rows before it. The row is the first node, from the lost control (or the subtree that
 * left with it) upwards, whose siblings drawn like it hold such a control (cells of one row may be drawn alike
 * too); none is looked for outside the card or dialog that held the control, nor past the main area.
 */
export function sameControlNearby<N>(tree: RowTree<N>, start: Place<N>): N | null {
  let place = start;
  for (let climbed = false; ; climbed = true) {
    if (climbed && tree.bounds(place.node)) return null;
    for (const row of [...place.after, ...place.before]) {
      const found = tree.sameKind(row, place.node) ? tree.control(row) : null;
      if (found !== null) return found;
    }
    if (tree.bounds(place.node) || place.parent === null || tree.isTop(place.parent)) return null;
    place = tree.placeOf(place.parent);
  }
}

const CONTROLS = 'a[href], button, input, select, textarea, [tabindex]:not([tabindex="-1"])';
const LABELLED_PARTS =
  "section[aria-labelledby], article[aria-labelledby], [role='dialog'][aria-labelledby], [role='alertdialog'][aria-labelledby]";

const focusLost = () => document.activeElement === null || document.activeElement === document.body;

/** What makes a control "the same" in another row: its kind and its test id, else its name. */
function controlKey(el: Element): string {
  const name = el.getAttribute("data-testid") ?? el.getAttribute("aria-label") ?? el.textContent?.trim() ?? "";
  return `${el.tagName}|${el.getAttribute("type") ?? ""}|${name}`;
}

function shown(el: Element): boolean {
  return el.getClientRects().length > 0 && el.closest("[inert]") === null;
}

/** A control in reach of Tab; a disabled one (its row's request still runs) is so once it is enabled. */
function inReach(el: Element): el is HTMLElement {
  return el instanceof HTMLElement && shown(el) && el.tabIndex >= 0;
}

const canTakeFocus = (el: Element): el is HTMLElement => inReach(el) && !el.matches(":disabled");

const siblings = (from: Element | null, step: (e: Element) => Element | null) => {
  const out: Element[] = [];
  for (let s = from; s; s = step(s)) out.push(s);
  return out;
};

function livePlace(node: Element): Place<Element> {
  return {
    node,
    parent: node.parentElement,
    after: siblings(node.nextElementSibling, (e) => e.nextElementSibling),
    before: siblings(node.previousElementSibling, (e) => e.previousElementSibling),
  };
}

/** The first element at or after a node that left nothing in between (a text node is skipped). */
const elementAt = (n: Node | null, forward: boolean): Element | null =>
  n === null || n instanceof Element
    ? (n as Element | null)
    : forward
      ? ((n as ChildNode & NonDocumentTypeChildNode).nextElementSibling ?? null)
      : ((n as ChildNode & NonDocumentTypeChildNode).previousElementSibling ?? null);

/**
 * Where a removed subtree stood, from the record that removed it. Its neighbours count only while they still
 * stand under the same parent (a later record of the batch may have removed them too); without them, every
 * child of the parent is a neighbour.
 */
function removedPlace(record: MutationRecord, node: Element): Place<Element> | null {
  const parent = record.target;
  if (!(parent instanceof Element) || !parent.isConnected) return null;
  const next = elementAt(record.nextSibling, true);
  const prev = elementAt(record.previousSibling, false);
  const stays = (e: Element | null) => e !== null && e.parentElement === parent;
  if ((record.nextSibling && !stays(next)) || (record.previousSibling && !stays(prev)))
    return { node, parent, after: [...parent.children], before: [] };
  return {
    node,
    parent,
    after: siblings(next, (e) => e.nextElementSibling),
    before: siblings(prev, (e) => e.previousElementSibling),
  };
}

function pageTree(lost: Element): RowTree<Element> {
  const key = controlKey(lost);
  const attrs = (e: Element) => `${e.tagName}|${e.getAttribute("class") ?? ""}|${e.getAttribute("data-testid") ?? ""}`;
  return {
    placeOf: livePlace,
    sameKind: (a, b) => attrs(a) === attrs(b),
    control: (row) =>
      [row, ...row.querySelectorAll(CONTROLS)].find((c) => c !== lost && controlKey(c) === key && inReach(c)) ?? null,
    bounds: (node) => node.matches("section, [role='dialog'], [role='alertdialog'], [aria-modal='true']"),
    isTop: (node) => node === document.body || node.tagName === "MAIN",
  };
}

/** The heading of the card or dialog around a place, made focusable for this (its ring is the keyboard's). */
function headingAround(el: Element): HTMLElement | null {
  const part = el.closest(LABELLED_PARTS);
  const id = part?.getAttribute("aria-labelledby");
  const heading = id ? document.getElementById(id) : null;
  if (!heading || !/^H[1-6]$/.test(heading.tagName) || !shown(heading)) return null;
  if (!heading.hasAttribute("tabindex")) heading.setAttribute("tabindex", "-1");
  return heading;
}

/**
 * Focuses the chosen control, scrolled into view for the keyboard. A pointer user, who sees no ring on it, gets
 * the screen's heading instead: a stray Enter must not act on a control nobody sees as focused.
 */
function give(target: HTMLElement | null) {
  if (target?.matches(":disabled")) {
    whenEnabled(target);
    return;
  }
  if (target) {
    target.focus({ preventScroll: true });
    if (document.activeElement === target) {
      if (ringShows(target)) {
        target.scrollIntoView({ block: "nearest" });
        return;
      }
      if (/^H[1-6]$/.test(target.tagName)) return;
    }
  }
  focusScreen();
}

/**
 * Gives the focus to a control disabled while its list's request runs (every row's button of that kind is) as
 * soon as it is enabled, unless the focus went elsewhere meanwhile.
 */
function whenEnabled(target: HTMLElement) {
  const stop = () => {
    watch.disconnect();
    document.removeEventListener("focusin", stop);
  };
  const watch = new MutationObserver(() => {
    if (target.matches(":disabled")) return;
    stop();
    if (focusLost() && target.isConnected && !target.closest("[inert]")) give(target);
  });
  watch.observe(target, { attributes: true, attributeFilter: ["disabled"] });
  document.addEventListener("focusin", stop);
}

/** Hands the focus on from the place a control left, unless something took it meanwhile or a layer holds it. */
function handOn(lost: Element, place: Place<Element>) {
  queueMicrotask(() => {
    const parent = place.parent;
    if (!focusLost() || !parent || !parent.isConnected || parent.closest("[inert]")) return;
    const control = sameControlNearby(pageTree(lost), place) as HTMLElement | null;
    give(control ?? headingAround(parent));
  });
}

/**
 * Whether nothing of the element shows: it lies outside the window or the main area, or what floats over the
 * screens (the bottom bar, the quick-log button, the update notice, the toast) covers it whole. A control in
 * the band kept below for those layers (the main area's scroll padding) but beside them is in plain view.
 * Sampled on a grid of its box cut to the window: a point shows it when the element drawn on top there is it.
 */
function outOfSight(el: Element): boolean {
  const r = el.getBoundingClientRect();
  const left = Math.max(r.left, 0);
  const right = Math.min(r.right, window.innerWidth);
  const top = Math.max(r.top, 0);
  const bottom = Math.min(r.bottom, window.innerHeight);
  if (right <= left || bottom <= top) return true;
  const steps = [0.1, 0.5, 0.9];
  for (const fx of steps)
    for (const fy of steps) {
      const hit = document.elementFromPoint(left + (right - left) * fx, top + (bottom - top) * fy);
      if (hit !== null && el.contains(hit)) return false;
    }
  return true;
}

/** Whether the element stands in a card that floats over the main area (the undo toast) rather than in it. */
function floats(el: Element, main: Element): boolean {
  for (let p: Element | null = el; p && p !== main; p = p.parentElement)
    if (getComputedStyle(p).position === "fixed") return true;
  return false;
}

/**
 * A key that would press a control of the screen nobody can see (the focus left on a card that moved away, a
 * screen scrolled by the wheel) brings it into view instead: the next press acts on what shows. Fields keep
 * their keys.
 */
function actOnlyInSight(e: KeyboardEvent) {
  if (e.key !== "Enter" && e.key !== " ") return;
  const el = e.target;
  if (!(el instanceof HTMLElement) || !el.matches("button, a[href], [role='button'], [role='link']")) return;
  const main = el.closest("main");
  if (!main || floats(el, main) || !outOfSight(el)) return;
  e.preventDefault();
  e.stopPropagation();
  el.scrollIntoView({ block: "nearest" });
}

/**
 * Watches the page for a focused control that goes away (removed, disabled or hidden) and hands the focus on.
 * A control that only moved (a reordered row) gets it back. Returns the undo.
 */
export function watchLostFocus(): () => void {
  let last: Element | null = document.activeElement;
  // Whether the last control took the focus with its ring (from the keyboard): read when it came, since a
  // control moved with its row comes back by script, when the browser may no longer show the ring at once.
  let ringed = last !== null && ringShows(last);
  const onIn = (e: FocusEvent) => {
    const target = e.target instanceof Element ? e.target : null;
    // The same control focused again by script (React does so for one it moved) keeps how it came.
    ringed = target !== null && ((target === last && ringed) || ringShows(target));
    last = target;
  };
  // A control left in place: the window lost the focus (it comes back there), the user clicked on nothing (let
  // it go), or it can no longer hold the focus (disabled, hidden): only the last is handed on.
  const onOut = (e: FocusEvent) => {
    const from = e.target;
    if (e.relatedTarget !== null || !(from instanceof Element)) return;
    queueMicrotask(() => {
      if (!from.isConnected || !focusLost()) return;
      if (last === from) last = null;
      if (!canTakeFocus(from) && !from.closest("[inert]")) handOn(from, livePlace(from));
    });
  };
  const observer = new MutationObserver((records) => {
    const lost = last;
    if (!lost) return;
    const moved = () => records.some((r) => [...r.removedNodes].some((n) => n === lost || n.contains(lost)));
    if (!focusLost()) {
      // Moved with its row and focused again within the same drawing (React does so when a list is read again
      // and reorders): it may stand out of sight now, so the keyboard's is brought into view.
      if (lost === document.activeElement && ringed && moved()) lost.scrollIntoView({ block: "nearest" });
      return;
    }
    if (lost.isConnected) {
      // Moved with its row: it stands elsewhere now, and keeps the focus.
      if (moved() && canTakeFocus(lost)) {
        const keyboard = ringed;
        lost.focus({ preventScroll: true });
        ringed = keyboard;
        if (keyboard || ringShows(lost)) lost.scrollIntoView({ block: "nearest" });
      }
      return;
    }
    for (let i = records.length - 1; i >= 0; i -= 1) {
      const record = records[i]!;
      const node = [...record.removedNodes].find((n) => n === lost || n.contains(lost));
      const place = node instanceof Element ? removedPlace(record, node) : null;
      if (place) {
        last = null;
        handOn(lost, place);
        return;
      }
    }
  });
  document.addEventListener("focusin", onIn);
  document.addEventListener("focusout", onOut);
  document.addEventListener("keydown", actOnlyInSight, true);
  observer.observe(document.body, { childList: true, subtree: true });
  return () => {
    document.removeEventListener("focusin", onIn);
    document.removeEventListener("focusout", onOut);
    document.removeEventListener("keydown", actOnlyInSight, true);
    observer.disconnect();
  };
}

/** The app frame's watcher, for as long as the frame is drawn. */
export function useLostFocusWatcher() {
  useEffect(() => watchLostFocus(), []);
}
