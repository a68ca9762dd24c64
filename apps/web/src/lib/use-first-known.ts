import { useEffect, useRef } from "react";

/**
 * Calls `adopt` once with the first value that is not null when the component was made before it was
 * known (a form opened before the pet list answered). A value known from the start is left to the
 * component's initial state, and later changes are left alone.
 */
export function useFirstKnown<T>(value: T | null | undefined, adopt: (value: T) => void): void {
  const waiting = useRef(value === null || value === undefined);
  const latestAdopt = useRef(adopt);
  latestAdopt.current = adopt;
  useEffect(() => {
    if (!waiting.current || value === null || value === undefined) return;
    waiting.current = false;
    latestAdopt.current(value);
  }, [value]);
}
