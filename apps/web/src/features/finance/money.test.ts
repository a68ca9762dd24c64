import { describe, expect, it } from "vitest";
import { chartValue, formatMoney, toMinor } from "./money";

describe("formatMoney", () => {
  it.each([
    [150, "TWD", "TWD 2"],
    [150, "USD", "USD 1.50"],
    [150, "KRW", "KRW 2"],
    [149, "JPY", "JPY 1"],
    [-150, "TWD", "TWD -1"],
    [-150, "USD", "USD -1.50"],
    [0, "EUR", "EUR 0.00"],
    [5, "CNY", "CNY 0.05"],
    [123456789, "USD", "USD 1,234,567.89"],
    [123456789, "TWD", "TWD 1,234,568"],
    // Past 2^53 / 100 a float division would lose the last digits.
    [900719925474099, "HKD", "HKD 9,007,199,254,740.99"],
  ])("%d %s -> %s", (minor, code, text) => {
    expect(formatMoney(minor, code)).toBe(text);
  });
});

describe("chartValue and toMinor", () => {
  it("rounds chart values by the base's digits", () => {
    expect(chartValue(12345, "TWD")).toBe(123);
    expect(chartValue(12345, "USD")).toBe(123.45);
  });
  it("reads entered amounts as minor units, halves upward", () => {
    expect(toMinor("19.99")).toBe(1999);
    expect(toMinor("0.005")).toBe(1);
    expect(toMinor("1280")).toBe(128000);
    expect(toMinor("")).toBeNaN();
    expect(toMinor("abc")).toBeNaN();
  });
});
