import type { ApiRequestOptions } from "./api-types";

/** The in-page imitation of the API, when one is installed. */
export interface DemoBackend {
  request(path: string, options?: ApiRequestOptions): Promise<unknown>;
  download(path: string, fallbackName: string): Promise<string>;
  /** Builds the sample journal again from today's date. */
  reset(): void;
}

let backend: DemoBackend | null = null;

export function isDemoParam(search: string): boolean {
  const value = new URLSearchParams(search).get("demo");
  return value === "1" || value === "true";
}

export function installDemoBackend(next: DemoBackend | null): void {
  backend = next;
}

/** The sandbox is on when the address asks for it and an in-page API is installed to answer. */
export function activeDemoBackend(): DemoBackend | null {
  if (!backend || typeof window === "undefined") return null;
  return isDemoParam(window.location.search) ? backend : null;
}

export function isDemoActive(): boolean {
  return activeDemoBackend() !== null;
}
