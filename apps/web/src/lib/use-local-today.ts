import { useEffect, useRef, useState } from "react";
import { localDateText } from "./formatters";

/** Milliseconds from `now` to the next local midnight (23 or 25 hours ahead on the eve of a clock change). */
export function untilNextLocalDay(now: Date): number {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1).getTime() - now.getTime();
}

/**
 * Today's local date (YYYY-MM-DD), which turns at local midnight while the page is open. A hidden page's
 * timers run late and a sleeping machine's not at all, so the date is read again whenever the page is shown.
 */
export function useLocalToday(): string {
  const [today, setToday] = useState(() => localDateText());
  useEffect(() => {
    let timer: number | undefined;
    const check = () => {
      window.clearTimeout(timer);
      const now = new Date();
      setToday(localDateText(now));
      // A little past midnight; a timer that fires early only sets itself again.
      timer = window.setTimeout(check, untilNextLocalDay(now) + 50);
    };
    const onShown = () => {
      if (document.visibilityState === "visible") check();
    };
    check();
    document.addEventListener("visibilitychange", onShown);
    window.addEventListener("focus", check);
    return () => {
      window.clearTimeout(timer);
      document.removeEventListener("visibilitychange", onShown);
      window.removeEventListener("focus", check);
    };
  }, []);
  return today;
}

/**
 * Calls `turned` with the day that ended and the new one when the local date turns while the component is
 * shown: a form's date field that still holds the day it was opened on moves to the new day, as a form opened
 * then would read, while a date the household chose stays.
 */
export function useNewLocalDay(turned: (ended: string, today: string) => void) {
  const today = useLocalToday();
  const last = useRef(today);
  const latest = useRef(turned);
  latest.current = turned;
  useEffect(() => {
    const ended = last.current;
    last.current = today;
    if (ended !== today) latest.current(ended, today);
  }, [today]);
}
