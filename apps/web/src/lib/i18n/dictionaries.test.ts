import { describe, expect, it } from "vitest";
import { DICTIONARIES, LOCALES, browserLocale, dictionaryFor, fillTemplate, normaliseLocale } from "./index";

function leaves(value: unknown, prefix = ""): Map<string, unknown> {
  const out = new Map<string, unknown>();
  for (const [key, child] of Object.entries(value as Record<string, unknown>)) {
    const path = prefix ? `${prefix}.${key}` : key;
    if (child && typeof child === "object") for (const [p, v] of leaves(child, path)) out.set(p, v);
    else out.set(path, child);
  }
  return out;
}

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe("dictionaries", () => {
  const reference = leaves(DICTIONARIES["zh-TW"]);

  it("have 16 sections in the same order in every language", () => {
    for (const locale of LOCALES) {
      expect(Object.keys(DICTIONARIES[locale])).toEqual(Object.keys(DICTIONARIES["zh-TW"]));
      expect(Object.keys(DICTIONARIES[locale])).toHaveLength(16);
    }
  });

  it.each(LOCALES)("%s has every key, each a non-empty text with the same placeholders", (locale) => {
    const texts = leaves(DICTIONARIES[locale]);
    expect([...texts.keys()]).toEqual([...reference.keys()]);
    for (const [path, text] of texts) {
      expect(typeof text, path).toBe("string");
      expect((text as string).length, path).toBeGreaterThan(0);
      expect(placeholders(text as string), path).toEqual(placeholders(reference.get(path) as string));
    }
  });

  it("carry the texts the frame shows", () => {
    expect(`${DICTIONARIES["zh-TW"].app.name} — ${DICTIONARIES["zh-TW"].app.subtitle}`).toBe(
      "苔原筆記 — Fernwhist · 全物種健康日誌",
    );
    expect(DICTIONARIES["en-US"].app.archivedTag).toBe(" (Rainbow Bridge)");
    expect(DICTIONARIES["zh-CN"].app.name).toBe("苔原筆記");
    expect(DICTIONARIES["en-US"].care.undoToastDone).toBe('Completed "{title}"');
  });
});

describe("finance texts", () => {
  // key, zh-TW, zh-CN, en-US
  it.each<[string, string, string, string]>([
    ["finance.title", "精算帳本與單價比價", "精算账本与单价比价", "Ledger & Unit Price Compare"],
    [
      "finance.subtitle",
      "支援多幣種匯率自動換算、原價與折扣淨成本、預算轉實付，以及跨幣種消耗品單價排行。",
      "支持多币种汇率自动换算、原价与折扣净成本、预算转实付，以及跨币种消耗品单价排行。",
      "Multi-currency conversion, net-cost discounts, planned-to-paid workflow, and cross-currency unit price ranking.",
    ],
    ["finance.exportCsv", "匯出 CSV", "导出 CSV", "Export CSV"],
    ["finance.refreshRates", "刷新匯率", "刷新汇率", "Refresh Rates"],
    ["finance.tabLedger", "精算帳本", "精算账本", "Expense Ledger"],
    ["finance.tabCompare", "單價比價器", "单价比价器", "Price Compare"],
    ["finance.refreshFailed", "刷新匯率失敗", "刷新汇率失败", "Failed to refresh rates"],
    ["settings.currencyLabel", "預設主幣別", "默认主币种", "Base Currency"],
  ])("%s", (key, zhTW, zhCN, enUS) => {
    expect([
      leaves(DICTIONARIES["zh-TW"]).get(key),
      leaves(DICTIONARIES["zh-CN"]).get(key),
      leaves(DICTIONARIES["en-US"]).get(key),
    ]).toEqual([zhTW, zhCN, enUS]);
  });
});

describe("normaliseLocale", () => {
  it.each([
    ["zh-CN", "zh-CN"],
    ["en-US", "en-US"],
    ["zh-TW", "zh-TW"],
    ["zh-HK", "zh-TW"],
    ["en", "zh-TW"],
    ["EN-US", "zh-TW"],
    ["", "zh-TW"],
    [undefined, "zh-TW"],
    [null, "zh-TW"],
  ])("%j -> %s", (value, locale) => {
    expect(normaliseLocale(value)).toBe(locale);
  });

  it("looks up the dictionary of the normalised locale", () => {
    expect(dictionaryFor("en-US").nav.dashboard).toBe("Overview");
    expect(dictionaryFor("xx").nav.dashboard).toBe("總覽");
  });
});

describe("fillTemplate", () => {
  it("fills every occurrence and leaves unknown placeholders visible", () => {
    expect(fillTemplate("已達設定的每 {days} 天備份週期", { days: 7 })).toBe("已達設定的每 7 天備份週期");
    expect(fillTemplate("{a} and {b}", { a: "x" })).toBe("x and {b}");
    expect(fillTemplate("{n}/{n}", { n: 2 })).toBe("2/2");
  });
});

describe("browserLocale", () => {
  it.each([
    [["zh-TW", "en-US"], "zh-TW"],
    [["zh-HK"], "zh-TW"],
    [["zh"], "zh-TW"],
    [["zh-CN"], "zh-CN"],
    [["zh-Hans-SG"], "zh-CN"],
    [["zh-SG"], "zh-CN"],
    [["en-GB", "zh-TW"], "en-US"],
    [["fr-FR", "en"], "en-US"],
    [["fr-FR"], "zh-TW"],
    [[], "zh-TW"],
  ])("%j -> %s", (languages, locale) => {
    expect(browserLocale(languages)).toBe(locale);
  });
});
