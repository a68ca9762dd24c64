// A modal dialog drawn on the body over a dimmed backdrop. While it is open, focus is inside it: it moves in
// at opening (to a child with autoFocus, else to the first control of the content), Tab and Shift+Tab cycle within it, and
// it returns to the opener when the dialog closes. Esc calls onClose, as the dialog's close or cancel
// button should; nothing closes while closeDisabled holds. Only the topmost of several open dialogs reacts.
import { X } from "lucide-react";
import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** Open dialogs, oldest first: keys and focus belong to the last one. */
const openDialogs: object[] = [];

function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.getClientRects().length > 0);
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
  testId?: string;
  children: ReactNode;
}) {
  const titleId = useId();
  const panel = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  // Read during the first render, before anything in the dialog has taken the focus.
  const [opener] = useState(() => (typeof document === "undefined" ? null : (document.activeElement as HTMLElement | null)));
  const close = useRef(onClose);
  const disabled = useRef(closeDisabled);
  close.current = onClose;
  disabled.current = closeDisabled;

  useEffect(() => {
    const self = {};
    openDialogs.push(self);
    const root = panel.current;
    const isTop = () => openDialogs[openDialogs.length - 1] === self;
    // The body's first control rather than the close button, unless a child took the focus with autoFocus.
    if (root && !root.contains(document.activeElement)) {
      (focusables(body.current ?? root)[0] ?? focusables(root)[0] ?? root).focus();
    }

    const onKey = (e: KeyboardEvent) => {
      if (!isTop() || !root) return;
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        if (!disabled.current) close.current();
        return;
      }
      if (e.key !== "Tab") return;
      const items = focusables(root);
      if (items.length === 0) {
        e.preventDefault();
        root.focus();
        return;
      }
      const first = items[0]!;
      const last = items[items.length - 1]!;
      const active = document.activeElement;
      if (e.shiftKey && (active === first || !root.contains(active))) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && (active === last || !root.contains(active))) {
        e.preventDefault();
        first.focus();
      }
    };
    // Focus that lands outside (a click on the backdrop, a script) is brought back.
    const onFocusIn = (e: FocusEvent) => {
      if (!isTop() || !root || root.contains(e.target as Node)) return;
      (focusables(root)[0] ?? root).focus();
    };
    document.addEventListener("keydown", onKey, true);
    document.addEventListener("focusin", onFocusIn);
    return () => {
      document.removeEventListener("keydown", onKey, true);
      document.removeEventListener("focusin", onFocusIn);
      openDialogs.splice(openDialogs.indexOf(self), 1);
      if (opener && opener.isConnected) opener.focus();
    };
  }, [opener]);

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
          <h2 id={titleId} className="min-w-0 text-lg font-semibold text-slate-900">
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
