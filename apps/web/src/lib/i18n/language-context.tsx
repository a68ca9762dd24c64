import { createContext, useContext, type ReactNode } from "react";
import { DICTIONARIES, setUiLocale, type Dictionary, type Locale } from "./index";

export interface LanguageValue {
  locale: Locale;
  dict: Dictionary;
}

const LanguageContext = createContext<LanguageValue>({ locale: "zh-TW", dict: DICTIONARIES["zh-TW"] });

export function LanguageProvider({ locale, children }: { locale: Locale; children: ReactNode }) {
  setUiLocale(locale);
  return <LanguageContext.Provider value={{ locale, dict: DICTIONARIES[locale] }}>{children}</LanguageContext.Provider>;
}

export function useLanguage(): LanguageValue {
  return useContext(LanguageContext);
}
