import { describe, expect, it } from "vitest";
import { ageText, localDateText, localTimeText, parseLocalDate, toKilograms, weightText } from "./formatters";

describe("ageText", () => {
  it.each([
    ["2023-12-15", "2024-03-01", "2 個月 15 天", "2m 15d", "2 个月 15 天"],
    ["2024-01-20", "2024-03-05", "1 個月 14 天", "1m 14d", "1 个月 14 天"],
    ["2024-02-10", "2024-02-25", "15 天大", "15d", "15 天大"],
    ["2024-02-10", "2024-02-10", "0 天大", "0d", "0 天大"],
    ["2021-05-10", "2024-05-10", "3 歲", "3y", "3 岁"],
    ["2021-02-10", "2023-05-20", "2 歲 3 個月", "2y 3m", "2 岁 3 个月"],
    ["2020-12-31", "2021-12-30", "11 個月 29 天", "11m 29d", "11 个月 29 天"],
  ])("born %s, at %s", (birth, at, zhTW, enUS, zhCN) => {
    expect(ageText(birth, at, "zh-TW")).toBe(zhTW);
    expect(ageText(birth, at, "en-US")).toBe(enUS);
    expect(ageText(birth, at, "zh-CN")).toBe(zhCN);
    expect(ageText(birth, at, "fr-FR")).toBe(zhTW);
  });

  it("says unborn for a later birth date or an unreadable date", () => {
    expect(ageText("2024-05-02", "2024-05-01")).toBe("尚未出生");
    expect(ageText("2024-05-02", "2024-05-01", "en-US")).toBe("Unborn");
    expect(ageText("2024-05-02", "2024-05-01", "zh-CN")).toBe("尚未出生");
    expect(ageText("2024-01-01", "2024/03/01")).toBe("尚未出生");
    expect(ageText("2024-02-30", "2024-03-01")).toBe("尚未出生");
    expect(ageText("not a date", "2024-03-01")).toBe("尚未出生");
  });

  it("names a missing birth date per language", () => {
    expect(ageText(null, "2024-01-01")).toBe("未填寫生日");
    expect(ageText("  ", "2024-01-01", "zh-CN")).toBe("未填写生日");
    expect(ageText(undefined, "2024-01-01", "en-US")).toBe("No DOB");
  });

  it("never shows a negative day count after a short February", () => {
    expect(ageText("2024-01-31", "2024-03-01")).toBe("1 個月 0 天");
  });

  it("accepts padded dates and uses today without an at date", () => {
    expect(parseLocalDate(" 2024-03-01 ")?.getDate()).toBe(1);
    expect(ageText(localDateText())).toBe("0 天大");
  });
});

describe("weightText and toKilograms", () => {
  it.each([
    [0.0852, "g", "85.2 g"],
    [0.25, "g", "250 g"],
    [0.09999, "g", "100.0 g"],
    [4.5, "lb", "9.92 lb"],
    [4.5, "kg", "4.50 kg"],
    [4.5, "stone", "4.50 kg"],
  ])("%s kg in %s", (kg, unit, text) => {
    expect(weightText(kg, unit)).toBe(text);
  });

  it("converts entered units to kilograms with the precise pound factor", () => {
    expect(toKilograms(850, "g")).toBeCloseTo(0.85, 10);
    expect(toKilograms(10, "lb")).toBeCloseTo(4.5359237, 6);
    expect(toKilograms(3.2, "kg")).toBe(3.2);
    expect(toKilograms(3.2, "oz")).toBe(3.2);
  });
});

describe("local date and time", () => {
  it("pads months, days, hours and minutes", () => {
    const at = new Date(2024, 0, 5, 7, 3);
    expect(localDateText(at)).toBe("2024-01-05");
    expect(localTimeText(at)).toBe("07:03");
  });
});
