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
