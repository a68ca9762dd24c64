import { useEffect, useSyncExternalStore } from "react";

export type ThemePreference = "light" | "dark" | "system";
export type ResolvedTheme = "light" | "dark";

export const THEME_KEY = "fernwhist_theme";
const DARK_QUERY = "(prefers-color-scheme: dark)";

export function parsePreference(value: unknown): ThemePreference {
  return value === "light" || value === "dark" || value === "system" ? value : "system";
}

function readPreference(): ThemePreference {
  try {
    return parsePreference(window.localStorage.getItem(THEME_KEY));
  } catch {
    return "system";
  }
}

function systemIsDark(): boolean {
  try {
    return typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches;
  } catch {
    return false;
  }
}

export function resolveTheme(preference: ThemePreference, platformDark: boolean): ResolvedTheme {
  if (preference === "system") return platformDark ? "dark" : "light";
  return preference;
}

interface ThemeSnapshot {
  preference: ThemePreference;
  resolved: ResolvedTheme;
}

let snapshot: ThemeSnapshot =
  typeof window === "undefined"
    ? { preference: "system", resolved: "light" }
    : (() => {
        const preference = readPreference();
        return { preference, resolved: resolveTheme(preference, systemIsDark()) };
      })();
const listeners = new Set<() => void>();
let initialised = false;

function apply(preference: ThemePreference): void {
  const resolved = resolveTheme(preference, systemIsDark());
  const root = document.documentElement;
  root.classList.toggle("dark", resolved === "dark");
  root.dataset.theme = resolved;
  snapshot = { preference, resolved };
}

function notify(): void {
  for (const listener of listeners) listener();
}

function initialise(): void {
  if (initialised) return;
  initialised = true;
  apply(readPreference());
  notify();
  try {
    const media = window.matchMedia(DARK_QUERY);
    const onChange = () => {
      if (snapshot.preference !== "system") return;
      apply("system");
      notify();
    };
    // Safari 15 only offers the older listener API on media query lists.
    if (typeof media.addEventListener === "function") media.addEventListener("change", onChange);
    else media.addListener(onChange);
  } catch {
    // No media queries: "system" stays light.
  }
}

export function setThemePreference(preference: ThemePreference): void {
  try {
    window.localStorage.setItem(THEME_KEY, preference);
  } catch {
    // Not remembered, but applied for this page.
  }
  apply(preference);
  notify();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export interface ThemeController {
  preference: ThemePreference;
  resolved: ResolvedTheme;
  isDark: boolean;
  setPreference(preference: ThemePreference): void;
  toggleTheme(): void;
}

export function useTheme(): ThemeController {
  useEffect(initialise, []);
  const current = useSyncExternalStore(
    subscribe,
    () => snapshot,
    () => snapshot,
  );
  return {
    preference: current.preference,
    resolved: current.resolved,
    isDark: current.resolved === "dark",
    setPreference: setThemePreference,
    // A toggle always picks an explicit theme and stops following the platform.
    toggleTheme: () => setThemePreference(current.resolved === "dark" ? "light" : "dark"),
  };
}
