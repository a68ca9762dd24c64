import { useQueryClient, type QueryKey } from "@tanstack/react-query";
import { useEffect, useSyncExternalStore } from "react";
import { COMPANION_RENEWED_EVENT } from "./api-client";
import { isLanCompanion } from "./link-check";
import { refetchAfterChange } from "./react-query";

/** How often a phone of the LAN session reads a live list again while it shows it. */
export const COMPANION_POLL_MS = 20_000;

/**
 * The options of a list whose rows offer a write that must not act on an old state (a check-in, an undo),
 * since another page (a second phone, the desktop) can change them: read again when the page is shown
 * again and, on a phone of the LAN session, every `COMPANION_POLL_MS` while it is shown.
 */
export const liveListOptions = {
  refetchOnWindowFocus: true,
  refetchInterval: () => (isLanCompanion() ? COMPANION_POLL_MS : false),
} as const;

let hiddenAt = 0;
const listeners = new Set<() => void>();

if (typeof document !== "undefined") {
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState !== "hidden") return;
    hiddenAt = Date.now();
    for (const listener of listeners) listener();
  });
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/**
 * Whether an answer read at `dataUpdatedAt` can still be acted on: not when the page has been hidden since,
 * as another page may have changed it meanwhile; the read that the page's return starts makes it so again.
 */
export function useReadSinceShown(dataUpdatedAt: number): boolean {
  const since = useSyncExternalStore(subscribe, () => hiddenAt);
  return dataUpdatedAt >= since;
}

/** Reads the list under `queryKey` again once the LAN session has been renewed (on return, or by hand). */
export function useRefetchOnRenew(queryKey: QueryKey): void {
  const queryClient = useQueryClient();
  // A key made anew at each render must not subscribe again.
  const keyText = JSON.stringify(queryKey);
  useEffect(() => {
    const onRenewed = () => void refetchAfterChange(queryClient, JSON.parse(keyText) as QueryKey);
    window.addEventListener(COMPANION_RENEWED_EVENT, onRenewed);
    return () => window.removeEventListener(COMPANION_RENEWED_EVENT, onRenewed);
  }, [queryClient, keyText]);
}
