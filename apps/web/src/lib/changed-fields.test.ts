import { describe, expect, it } from "vitest";
import { changedFields } from "./changed-fields";

const opened = { currency: "TWD", total_price_minor: 29_900, vendor: "Shop", discount_minor: 0, notes: null as string | null };
const PRICE = [["total_price_minor", "currency", "discount_minor"]] as const;

describe("changedFields", () => {
  it.each([
    ["nothing changed", {}, {}],
    ["a cleared member goes as null", { notes: null, vendor: null }, { vendor: null }],
    [
      "a new price goes with its currency and discount",
      { total_price_minor: 45_000 },
      { total_price_minor: 45_000, currency: "TWD", discount_minor: 0 },
    ],
    [
      "a new currency goes with its price",
      { currency: "USD" },
      { currency: "USD", total_price_minor: 29_900, discount_minor: 0 },
    ],
    ["a member outside the group goes alone", { vendor: "Other" }, { vendor: "Other" }],
  ] as const)("%s", (_, change, sent) => {
    expect(changedFields(opened, { ...opened, ...change }, PRICE)).toEqual(sent);
  });
});
