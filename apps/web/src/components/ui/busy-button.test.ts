import { describe, expect, it, vi } from "vitest";
import { blurLetsGo, busyButtonProps } from "./busy-button";

/** A click as the browser hands it over, recording whether it was cancelled. */
function click() {
  return { preventDefault: vi.fn(), stopPropagation: vi.fn() };
}

describe("a button disabled while it holds the focus", () => {
  it.each([
    // [disabled, focused, natively disabled, aria-disabled, its action runs on a click]
    [false, false, false, undefined, true],
    [false, true, false, undefined, true],
    [true, false, true, undefined, false],
    [true, true, false, true, false],
  ])("disabled %s, focused %s: natively disabled %s, aria-disabled %s", (disabled, focused, native, aria, acts) => {
    const action = vi.fn();
    const props = busyButtonProps(disabled, focused, action);
    expect([props.disabled, props["aria-disabled"]]).toEqual([native, aria]);
    // A natively disabled button gets no click at all; one held for the focus gets one and must cancel it.
    if (native) return;
    const e = click();
    props.onClick?.(e as never);
    expect(action).toHaveBeenCalledTimes(acts ? 1 : 0);
    // Cancelled, a click on a submit button (Enter, Space, or Enter in a field of its form) submits nothing.
    expect(e.preventDefault).toHaveBeenCalledTimes(acts ? 0 : 1);
    expect(e.stopPropagation).toHaveBeenCalledTimes(acts ? 0 : 1);
  });

  const button = {} as Element;
  const other = {} as Element;
  it.each([
    ["the focus moves to another control", true, other, true],
    ["the focus is dropped to the page", true, null, true],
    ["the window loses the focus, which the button keeps", false, button, false],
    ["the window loses the focus after it had left the button", false, other, true],
  ])("when %s, it lets the focus go: %s", (_, windowFocused, active, letsGo) => {
    expect(blurLetsGo(button, { hasFocus: () => windowFocused, activeElement: active })).toBe(letsGo);
  });
});
