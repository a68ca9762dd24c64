// Modal layers drawn on the body over a dimmed backdrop: the shared Dialog and the bare Overlay that image views
// and sheets are built on. While one is open, focus is inside it: it moves in at opening (to a child with
// autoFocus, else to the first control of the content, else to the layer itself), Tab and Shift+Tab cycle
// within it, and it returns to the opener when the layer closes (to the screen's heading when the opener is
// gone). A dialog that shows another view in its place moves the focus into that view the same way. The page
// behind is inert. Esc calls onClose unless closeDisabled holds. Only the topmost of several open layers
// reacts, and only it holds the rest inert.
import { X } from "lucide-react";
import { useEffect, useId, useRef, useState, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { createLayerStack } from "./layer-stack";
import { focusScreen } from "./screen-focus";

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), iframe, [tabindex]:not([tabindex="-1"])';

/** Open layers, oldest first: keys, focus and the page's inertness belong to the last one. */
const openLayers = createLayerStack();

function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.getClientRects().length > 0);
}

/** Focuses the first control of `start` (the body, not the close button), else of the layer, else the layer. */
function focusInto(el: HTMLElement, start: HTMLElement | null) {
  (focusables(start ?? el)[0] ?? focusables(el)[0] ?? el).focus();
}

/**
 * Makes everything on the page inert except the kept elements (and their ancestors), and returns the undo.
 * Inertness is inherited, so the siblings along each kept element's path are marked, not the path itself.
 */
function inertAllBut(keep: Element[]): () => void {
  const onPath = new Set<Element>();
  for (const el of keep) {
    for (let n: Element | null = el; n && n !== document.body; n = n.parentElement) onPath.add(n);
  }
  const marked: Element[] = [];
  const walk = (parent: Element) => {
    for (const child of parent.children) {
      if (onPath.has(child)) {
        if (!keep.includes(child)) walk(child);
      } else if (!child.hasAttribute("inert") && child.tagName !== "SCRIPT") {
        child.setAttribute("inert", "");
        marked.push(child);
      }
    }
  };
  walk(document.body);
  return () => marked.forEach((el) => el.removeAttribute("inert"));
}

/** The keys, focus and inertness of one open layer rooted at `root`. */
function useModalLayer(
  root: RefObject<HTMLElement | null>,
  start: RefObject<HTMLElement | null>,
  onClose: () => void,
  closeDisabled: boolean,
  keepLive?: string,
  view?: string,
) {
  // Read during the first render, before anything in the layer has taken the focus.
  const [opener] = useState(() => (typeof document === "undefined" ? null : (document.activeElement as HTMLElement | null)));
  const close = useRef(onClose);
  const disabled = useRef(closeDisabled);
  close.current = onClose;
  disabled.current = closeDisabled;
  const layerIsTop = useRef<() => boolean>(() => false);

  useEffect(() => {
    const el = root.current;
    const live = keepLive ? [...document.querySelectorAll(keepLive)] : [];
    const layer = openLayers.open(() => (el ? inertAllBut([el, ...live]) : () => undefined));
    const isTop = layer.isTop;
    layerIsTop.current = isTop;
    // Unless a child took the focus with autoFocus.
    if (el && !el.contains(document.activeElement)) focusInto(el, start.current);

    const onKey = (e: KeyboardEvent) => {
      if (!isTop() || !el) return;
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        if (!disabled.current) close.current();
        return;
      }
      if (e.key !== "Tab") return;
      const items = focusables(el);
      if (items.length === 0) {
        e.preventDefault();
        el.focus();
        return;
      }
      const first = items[0]!;
      const last = items[items.length - 1]!;
      const active = document.activeElement;
      if (e.shiftKey && (active === first || !el.contains(active))) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && (active === last || !el.contains(active))) {
        e.preventDefault();
        first.focus();
      }
    };
    // Focus that lands outside (a script, a control left live) is brought back.
    const onFocusIn = (e: FocusEvent) => {
      const target = e.target as Element;
      if (!isTop() || !el || el.contains(target) || live.some((l) => l.contains(target))) return;
      (focusables(el)[0] ?? el).focus();
    };
    document.addEventListener("keydown", onKey, true);
    document.addEventListener("focusin", onFocusIn);
    return () => {
      document.removeEventListener("keydown", onKey, true);
      document.removeEventListener("focusin", onFocusIn);
      layer.close();
      if (opener && opener.isConnected && opener !== document.body) opener.focus();
      // A layer that opened by itself, or one whose opener left with it.
      else focusScreen();
    };
  }, [opener, root, start, keepLive]);

  // Another view in the same layer: the control that had the focus is gone with the old view, so the focus
  // moves in as at opening. The layer, and so the opener the focus returns to, stay.
  const shownView = useRef(view);
  useEffect(() => {
    if (shownView.current === view) return;
    shownView.current = view;
    const el = root.current;
    if (el && layerIsTop.current() && !el.contains(document.activeElement)) focusInto(el, start.current);
  }, [view, root, start]);
}

/**
 * A bare modal layer: the backdrop (`className`) holds whatever the caller draws. A click on the backdrop
 * itself calls onBackdrop; clicks inside the content are the caller's. With `label`, the layer is the
 * dialog; otherwise the content names itself.
 */
export function Overlay({
  className,
  onClose,
  onBackdrop,
  closeDisabled = false,
  label,
  keepLive,
  phoneOnly = false,
  testId,
  children,
}: {
  className: string;
  /** Called by Esc. */
  onClose(): void;
  onBackdrop?(): void;
  closeDisabled?: boolean;
  /** Accessible name of the layer when it is itself the dialog (an image view). */
  label?: string;
  /** Selector of page controls that stay usable while the layer is open (the bar under a sheet). */
  keepLive?: string;
  /** A phone sheet (hidden from the md width up): widening the window closes it, not to leave the page inert. */
  phoneOnly?: boolean;
  testId?: string;
  children: ReactNode;
}) {
  const root = useRef<HTMLDivElement>(null);
  useModalLayer(root, root, onClose, closeDisabled, keepLive);
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    if (!phoneOnly || typeof window.matchMedia !== "function") return;
    const wide = window.matchMedia("(min-width: 768px)");
    const onChange = () => wide.matches && close.current();
    onChange();
    wide.addEventListener("change", onChange);
    return () => wide.removeEventListener("change", onChange);
  }, [phoneOnly]);
  return createPortal(
    <div
      ref={root}
      tabIndex={-1}
      role={label ? "dialog" : undefined}
      aria-modal={label ? "true" : undefined}
      aria-label={label}
      className={`no-print outline-none ${className}`}
      data-testid={testId}
      onClick={onBackdrop ? (e) => e.target === e.currentTarget && onBackdrop() : undefined}
    >
      {children}
    </div>,
    document.body,
  );
}

export function Dialog({
  title,
  onClose,
  closeDisabled = false,
  closeOnBackdrop = false,
  closeLabel,
  role = "dialog",
  width = "md",
  tone = "default",
  view,
  testId,
  children,
}: {
  title: ReactNode;
  /** Called by Esc, by the close button and (with closeOnBackdrop) by a click on the backdrop. */
  onClose(): void;
  /** While true (a request runs), none of the above closes the dialog. */
  closeDisabled?: boolean;
  closeOnBackdrop?: boolean;
  /** When set, an x button with this accessible name sits beside the title. */
  closeLabel?: string;
  /** "alertdialog" for confirmations. */
  role?: "dialog" | "alertdialog";
  /** "sm" is at most 28rem wide, "md" 32rem. */
  width?: "sm" | "md";
  /** "danger" draws a rose border over a darker backdrop, for warnings that need a deliberate choice. */
  tone?: "default" | "danger";
  /** Names what the dialog shows, when it can show one view in place of another: a change moves the focus in. */
  view?: string;
  testId?: string;
  children: ReactNode;
}) {
  const titleId = useId();
  const panel = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  useModalLayer(panel, body, onClose, closeDisabled, undefined, view);

  const maxWidth = width === "sm" ? "max-w-md" : "max-w-lg";
  return createPortal(
    <div
      className={`no-print fixed inset-0 z-50 flex items-center justify-center p-4 backdrop-blur-sm ${
        tone === "danger" ? "bg-slate-950/70" : "bg-slate-900/50"
      }`}
      data-testid={testId}
      onClick={closeOnBackdrop ? () => !closeDisabled && onClose() : undefined}
    >
      <div
        ref={panel}
        role={role}
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        className={`flex max-h-[90vh] w-full ${maxWidth} flex-col overflow-hidden rounded-2xl bg-white shadow-xl outline-none ${
          tone === "danger" ? "border-2 border-rose-300" : ""
        }`}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="flex items-start justify-between gap-3 px-5 pt-5">
          {/* A title may carry a name with no place to break (a pet's, a food's): it wraps inside the card. */}
          <h2 id={titleId} className="min-w-0 break-words text-lg font-semibold text-slate-900">
            {title}
          </h2>
          {closeLabel && (
            <button
              type="button"
              onClick={onClose}
              disabled={closeDisabled}
              aria-label={closeLabel}
              title={closeLabel}
              className="-mr-1.5 -mt-1 rounded-lg p-1.5 text-slate-400 transition hover:bg-slate-100 hover:text-slate-700"
            >
              <X size={18} />
            </button>
          )}
        </div>
        <div ref={body} className="min-h-0 flex-1 overflow-y-auto px-5 pb-5 pt-3">
          {children}
        </div>
      </div>
    </div>,
    document.body,
  );
}
