// A button disabled while it holds the focus (a write button whose request runs) would drop the focus to the
// page body in Chromium, where nothing shows it and the next Tab starts again at the top of the page. While it
// holds the focus it stays focusable instead: marked aria-disabled, drawn disabled, and deaf to activation.
// A click, Enter, Space and a form's implicit submission through it all arrive as a click, which is cancelled,
// so neither its handler runs nor its form is submitted. Once it loses the focus it is natively disabled again.
import type { MouseEvent, MouseEventHandler } from "react";

export interface BusyButtonProps {
  disabled: boolean;
  "aria-disabled": true | undefined;
  onClick: MouseEventHandler<HTMLButtonElement> | undefined;
}

/** A click that must do nothing: neither the button's action nor its form's submission, nor an outer handler. */
function ignore(e: Pick<MouseEvent, "preventDefault" | "stopPropagation">) {
  e.preventDefault();
  e.stopPropagation();
}

/** What a button asked to be `disabled` gets, while it holds the focus (`focused`) or not. */
export function busyButtonProps(
  disabled: boolean,
  focused: boolean,
  onClick: MouseEventHandler<HTMLButtonElement> | undefined,
): BusyButtonProps {
  const held = disabled && focused;
  return { disabled: disabled && !held, "aria-disabled": held ? true : undefined, onClick: held ? ignore : onClick };
}

/**
 * Whether a blur takes the focus away from the button. When the whole window loses the focus (a native dialog
 * opens, the user switches windows) the button stays the page's focused element and gets it back on return.
 */
export function blurLetsGo(button: Element, doc: Pick<Document, "hasFocus" | "activeElement">): boolean {
  return doc.hasFocus() || doc.activeElement !== button;
}
