import { describe, expect, it } from "vitest";
import { holdsNumberRule } from "@/lib/number-grid";
import type { PriceComparison } from "./types";
import {
  comparisonBody,
  compareFormFrom,
  comparisonEdit,
  expenseBody,
  initialCompareForm,
  initialExpenseForm,
  initialRecurringForm,
  recurringBody,
} from "./finance-forms";

describe("expenseBody", () => {
  const form = { ...initialExpenseForm("2025-06-01", "TWD"), name: "Food", originalPrice: "19.99" };
  it("sends minor units, an empty discount as 0 and a trimmed vendor", () => {
    expect(expenseBody({ ...form, discount: "", vendor: "  " })).toEqual({
      pet_id: null,
      status: "paid",
      expense_date: "2025-06-01",
      category: "dry_food",
      item_name: "Food",
      currency: "TWD",
      original_amount_minor: 1999,
      discount_amount_minor: 0,
      vendor: null,
    });
    expect(Object.keys(expenseBody(form)!)).toEqual([
      "pet_id",
      "status",
      "expense_date",
      "category",
      "item_name",
      "currency",
      "original_amount_minor",
      "discount_amount_minor",
      "vendor",
    ]);
    expect(expenseBody({ ...form, discount: "1.5", petId: "p1", vendor: " Shop " })).toMatchObject({
      pet_id: "p1",
      discount_amount_minor: 150,
      vendor: "Shop",
    });
  });
  it.each(["", "0", "-3", "abc"])("refuses an original price of %j", (price) => {
    expect(expenseBody({ ...form, originalPrice: price })).toBeNull();
  });
});

describe("comparisonBody", () => {
  const form = { ...initialCompareForm("USD"), product: "Litter", totalPrice: "899", weight: "2000" };
  it("defaults the pack count and leaves empty sizes null", () => {
    expect(comparisonBody({ ...form, packCount: "" })).toEqual({
      category: "dry_food",
      product_name: "Litter",
      brand: null,
      pack_count: 1,
      unit_weight_grams: 2000,
      unit_volume_liters: null,
      currency: "USD",
      total_price_minor: 89900,
      vendor: null,
    });
    expect(comparisonBody({ ...form, packCount: "0" })?.pack_count).toBe(1);
    expect(comparisonBody({ ...form, packCount: "6" })?.pack_count).toBe(6);
    expect(comparisonBody({ ...form, totalPrice: "0" })).toBeNull();
  });
});

describe("recurringBody", () => {
  const form = { ...initialRecurringForm("2025-06-01"), name: " Insurance ", amount: "300" };
  it("uses the base currency and bounds the interval", () => {
    expect(recurringBody({ ...form, interval: "" }, "JPY")).toEqual({
      pet_id: null,
      category: "other",
      item_name: "Insurance",
      currency: "JPY",
      amount_minor: 30000,
      interval_days: 30,
      next_due_date: "2025-06-01",
      vendor: null,
    });
    expect(recurringBody({ ...form, interval: "0" }, "TWD")?.interval_days).toBe(30);
    expect(recurringBody({ ...form, interval: "-4" }, "TWD")?.interval_days).toBe(1);
    expect(recurringBody({ ...form, name: "  " }, "TWD")).toBeNull();
    expect(recurringBody({ ...form, amount: "" }, "TWD")).toBeNull();
  });
});

describe("compareFormFrom", () => {
  it("writes a stored size on the edit fields' grids, which the save would otherwise refuse", () => {
    const row = {
      id: "c1",
      category: "litter",
      product_name: "豆腐砂",
      brand: null,
      pack_count: 6,
      unit_weight_grams: 2267.96,
      unit_volume_liters: 6.04,
      currency: "TWD",
      total_price_minor: 89900,
      vendor: null,
    } as unknown as PriceComparison;
    const form = compareFormFrom(row);
    expect([form.weight, form.volume, form.totalPrice]).toEqual(["2268", "6", "899"]);
    expect(holdsNumberRule(form.weight, { step: 1, min: 0 }) && holdsNumberRule(form.volume, { step: 0.1, min: 0 })).toBe(true);
  });
});

describe("comparisonEdit", () => {
  // Sizes stored off the fields' grids: the form shows them rounded (2268 g, 6 L).
  const row = {
    id: "c1",
    category: "litter",
    product_name: "豆腐砂",
    brand: null,
    pack_count: 6,
    unit_weight_grams: 2267.96,
    unit_volume_liters: 6.04,
    currency: "TWD",
    total_price_minor: 89900,
    vendor: null,
  } as unknown as PriceComparison;

  it.each([
    ["only the vendor", { vendor: "Shop" }, { vendor: "Shop" }],
    ["the weight: the volume goes as stored", { weight: "2300" }, { unit_weight_grams: 2300, unit_volume_liters: 6.04 }],
    ["the volume: the weight goes as stored", { volume: "5" }, { unit_weight_grams: 2267.96, unit_volume_liters: 5 }],
    ["a cleared weight goes as null with its partner", { weight: "" }, { unit_weight_grams: null, unit_volume_liters: 6.04 }],
    ["the currency: the price goes with it", { currency: "USD" }, { currency: "USD", total_price_minor: 89900 }],
  ] as const)("%s", (_, change, sent) => {
    const form = { ...compareFormFrom(row), ...change };
    expect(comparisonEdit(form, comparisonBody(form)!)).toEqual(sent);
  });
});
