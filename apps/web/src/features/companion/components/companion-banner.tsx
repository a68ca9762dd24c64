import { RefreshCw, Wifi } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { PlainButton } from "@/components/ui/button";
import { COMPANION_ACTIVITY_EVENT, COMPANION_DISCONNECTED_EVENT } from "@/lib/api-client";
import { isCompanionMode, resolveConnection } from "@/lib/connection";
import {
  IDLE_PERIOD_MS,
  WARNING_SECONDS,
  countdownText,
  renewSession,
  secondsLeft,
  type DisconnectReason,
} from "../companion-session";

/**
 * The strip at the top of a companion page: counts down the desktop's 30 idle minutes, restarts with every
 * successful request the household made, and renews the session on demand. On return to the tab, when back
 * online and once at zero it only asks whether the session still runs (a background read, which keeps
 * nothing open), and counts to the deadline the desktop gives. Draws nothing outside companion mode.
 */
export function CompanionBanner() {
  const [enabled, setEnabled] = useState(false);
  const [deadline, setDeadline] = useState(0);
  const [now, setNow] = useState(() => Date.now());
  const [renewing, setRenewing] = useState(false);
  // Why the last request found the session gone, until one succeeds again: the countdown means nothing then.
  const [lost, setLost] = useState<DisconnectReason | null>(null);
  const zeroHandled = useRef(false);

  // Decided once the connection is known, so a desktop or sandbox page never counts down.
  useEffect(() => {
    let live = true;
    resolveConnection()
      .then(() => {
        if (!live || !isCompanionMode()) return;
        const start = Date.now();
        setNow(start);
        setDeadline(start + IDLE_PERIOD_MS);
        setEnabled(true);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);

  const renew = useCallback(async (background: boolean) => {
    setRenewing(true);
    try {
      await renewSession({ background });
    } finally {
      setRenewing(false);
    }
  }, []);

  useEffect(() => {
    if (!enabled) return;
    const tick = window.setInterval(() => setNow(Date.now()), 1000);
    const onActivity = (e: Event) => {
      const at = Date.now();
      const given = (e as CustomEvent<{ deadline?: unknown } | null>).detail?.deadline;
      setNow(at);
      setDeadline(typeof given === "number" ? given : at + IDLE_PERIOD_MS);
      zeroHandled.current = false;
      setLost(null);
    };
    const onDisconnected = (e: Event) => {
      const detail = (e as CustomEvent<{ reason?: unknown } | null>).detail;
      setLost(detail?.reason === "unauthorized" ? "unauthorized" : "network");
    };
    const onVisible = () => {
      if (document.visibilityState !== "visible") return;
      setNow(Date.now());
      void renew(true);
    };
    const onOnline = () => void renew(true);
    window.addEventListener(COMPANION_ACTIVITY_EVENT, onActivity);
    window.addEventListener(COMPANION_DISCONNECTED_EVENT, onDisconnected);
    document.addEventListener("visibilitychange", onVisible);
    window.addEventListener("online", onOnline);
    return () => {
      window.clearInterval(tick);
      window.removeEventListener(COMPANION_ACTIVITY_EVENT, onActivity);
      window.removeEventListener(COMPANION_DISCONNECTED_EVENT, onDisconnected);
      document.removeEventListener("visibilitychange", onVisible);
      window.removeEventListener("online", onOnline);
    };
  }, [enabled, renew]);

  const left = secondsLeft(deadline, now);
  useEffect(() => {
    if (!enabled || left > 0 || zeroHandled.current) return;
    zeroHandled.current = true;
    void renew(true);
  }, [enabled, left, renew]);

  if (!enabled) return null;

  const look = lost
    ? { strip: "bg-rose-800", dot: "bg-rose-300", text: lost === "unauthorized" ? "區網連線已結束" : "已與桌機中斷連線" }
    : left > WARNING_SECONDS
      ? { strip: "bg-slate-800", dot: "bg-emerald-400", text: "區網連線中" }
      : left > 0
        ? { strip: "bg-amber-800", dot: "animate-pulse bg-amber-300", text: "閒置即將斷線" }
        : { strip: "bg-rose-800", dot: "bg-rose-300", text: "區網連線已逾時" };

  return (
    <div
      className={`no-print flex shrink-0 items-center gap-2 px-3.5 py-1.5 text-xs text-white print:hidden ${look.strip}`}
      data-testid="companion-banner"
      data-state={lost ? "ended" : left > WARNING_SECONDS ? "connected" : left > 0 ? "warning" : "expired"}
    >
      <span className={`h-2 w-2 shrink-0 rounded-full ${look.dot}`} aria-hidden="true" />
      <Wifi size={14} className="shrink-0" aria-hidden="true" />
      <span className="min-w-0 flex-1 truncate font-medium">{look.text}</span>
      <span className="shrink-0 tabular-nums" data-testid="companion-countdown">
        {lost ? "" : left > 0 ? `閒置倒數 ${countdownText(left)}` : "00:00"}
      </span>
      <PlainButton
        onClick={() => void renew(false)}
        disabled={renewing}
        title="檢查連線並續期 30 分鐘"
        className="inline-flex shrink-0 items-center gap-1 rounded-lg bg-white/15 px-2 py-1 font-medium transition hover:bg-white/25 disabled:opacity-60 aria-disabled:opacity-60"
      >
        <RefreshCw size={12} className={renewing ? "animate-spin" : ""} aria-hidden="true" />
        續期
      </PlainButton>
    </div>
  );
}
