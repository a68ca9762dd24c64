const DISMISSED_KEY = "fernwhist_dismissed_update_version";

/** The version the user chose to skip; null when none is stored or storage cannot be read. */
export function dismissedVersion(): string | null {
  try {
    return window.localStorage.getItem(DISMISSED_KEY);
  } catch {
    return null;
  }
}

export function dismissVersion(version: string): void {
  try {
    window.localStorage.setItem(DISMISSED_KEY, version);
  } catch {
    // Not remembered: the notice shows again at the next load.
  }
}
