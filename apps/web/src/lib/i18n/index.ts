import { enUS } from "./en-us";
import { zhCN } from "./zh-cn";
import { zhTW, type Dictionary } from "./zh-tw";

export type { Dictionary, DictionarySection } from "./zh-tw";

export const LOCALES = ["zh-TW", "zh-CN", "en-US"] as const;
export type Locale = (typeof LOCALES)[number];

export const DICTIONARIES: Readonly<Record<Locale, Dictionary>> = {
  "zh-TW": zhTW,
  "zh-CN": zhCN,
  "en-US": enUS,
};

/** Exact, case-sensitive match; anything else (missing, "zh-HK", "en", "EN-US") is Traditional Chinese. */
export function normaliseLocale(value: unknown): Locale {
  if (value === "zh-CN" || value === "en-US") return value;
  return "zh-TW";
}

/**
 * The browser's own language among the three, for a page that cannot read the journal's setting (one the
 * server refuses): Simplified Chinese for zh-CN, zh-SG and zh-Hans, Traditional for any other Chinese,
 * English for any English, else the default.
 */
export function browserLocale(languages: readonly string[]): Locale {
  for (const tag of languages) {
    const lower = tag.toLowerCase();
    if (lower.startsWith("zh")) return /^zh-(cn|sg|hans)/.test(lower) ? "zh-CN" : "zh-TW";
    if (lower === "en" || lower.startsWith("en-")) return "en-US";
  }
  return "zh-TW";
}

let uiLocale: Locale = "zh-TW";

/** Remembers the language the page is drawn in, for texts made outside React (the API client's). */
export function setUiLocale(locale: Locale): void {
  uiLocale = locale;
}

/** The dictionary of the language the page is drawn in. */
export function uiDictionary(): Dictionary {
  return DICTIONARIES[uiLocale];
}

export function dictionaryFor(value: unknown): Dictionary {
  return DICTIONARIES[normaliseLocale(value)];
}

/** Replaces every {name} of the record's names; placeholders without a value stay visible. */
export function fillTemplate(text: string, values: Record<string, string | number>): string {
  let out = text;
  for (const [name, value] of Object.entries(values)) {
    out = out.split(`{${name}}`).join(String(value));
  }
  return out;
}
