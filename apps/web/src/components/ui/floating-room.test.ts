import { describe, expect, it } from "vitest";
import { FLOATING_GAP_PX, floatingRoom } from "./floating-room";

const box = (top: number, height = 100, width = 300) => ({ top, width, height });

describe("the band that floating cards cover at the window's bottom", () => {
  it.each([
    ["no card", [], 0],
    // The notice at a wide window's corner: 1rem up, 200 px tall.
    ["one card", [box(584, 200)], 800 - 584 + FLOATING_GAP_PX],
    // The tour's card and a toast: the band reaches the higher one.
    ["two cards, the higher counts", [box(700, 76), box(440, 330)], 800 - 440 + FLOATING_GAP_PX],
    // A card that is not drawn (hidden at this width) takes no room, nor does one below the window.
    ["a card drawn nowhere", [box(0, 0, 0), box(700, 0, 300)], 0],
    ["a card below the window", [box(820, 60)], 0],
    ["a fractional top rounds up", [box(583.4, 200)], 217 + FLOATING_GAP_PX],
  ] as const)("%s", (_, boxes, expected) => {
    expect(floatingRoom(boxes, 800)).toBe(expected);
  });
});
