import { useQueryClient } from "@tanstack/react-query";
import { QrCode, RefreshCw, WifiOff } from "lucide-react";
import { useEffect, useState } from "react";
import { Button } from "@/components/ui/button";
import { Dialog } from "@/components/ui/dialog";
import { COMPANION_DISCONNECTED_EVENT } from "@/lib/api-client";
import { isCompanionMode } from "@/lib/connection";
import { useLanguage } from "@/lib/i18n/language-context";
import { LAN_CARD_TITLE, LAN_START_LABEL } from "@/lib/lan-card-words";
import { startedUnreachable } from "@/lib/link-check";
import { directGet, raiseActivity, type DisconnectReason } from "../companion-session";

/**
 * Tells the phone user that the link to the desktop is gone (a failed or refused request, or a failed
 * renew) and offers a retry. Only companion pages raise the event it listens to.
 */
export function CompanionDisconnectModal() {
  const queryClient = useQueryClient();
  const { dict } = useLanguage();
  // The page's first question found no desktop: that was before this notice listened.
  const [reason, setReason] = useState<DisconnectReason | null>(() =>
    isCompanionMode() && startedUnreachable() ? "network" : null,
  );
  const [retrying, setRetrying] = useState(false);

  useEffect(() => {
    const onDisconnected = (e: Event) => {
      const detail = (e as CustomEvent<{ reason?: unknown } | null>).detail;
      setReason(detail?.reason === "unauthorized" ? "unauthorized" : "network");
    };
    window.addEventListener(COMPANION_DISCONNECTED_EVENT, onDisconnected);
    return () => window.removeEventListener(COMPANION_DISCONNECTED_EVENT, onDisconnected);
  }, []);

  const retry = async () => {
    setRetrying(true);
    try {
      const response = await directGet("/api/v1/pets");
      if (response.ok) {
        setReason(null);
        raiseActivity();
        void queryClient.invalidateQueries();
      } else if (response.status === 401) {
        setReason("unauthorized");
      }
      // Any other status leaves the notice as it is.
    } catch {
      setReason("network");
    } finally {
      setRetrying(false);
    }
  };

  if (!reason) return null;
  const unauthorized = reason === "unauthorized";
  const Icon = unauthorized ? QrCode : WifiOff;
  return (
    <Dialog
      title={
        <>
          <span className="mb-3 flex h-12 w-12 items-center justify-center rounded-full bg-amber-100 text-amber-700">
            <Icon size={24} aria-hidden="true" />
          </span>
          {unauthorized ? "區網連線授權已失效" : "已與桌機中斷連線"}
        </>
      }
      width="sm"
      onClose={() => setReason(null)}
      closeDisabled={retrying}
      testId="companion-disconnect"
    >
      <p className="text-sm leading-relaxed text-slate-600">
        為保護寵物健康資料安全，桌機區網隨手記會在{" "}
        <strong className="font-semibold text-slate-900">閒置 30 分鐘後自動關閉</strong>
        ，或於離開同一個 Wi-Fi 時中斷。
      </p>
      <p className="mt-3 rounded-xl bg-slate-100 px-3 py-2.5 text-sm leading-relaxed text-slate-600">
        請回到電腦版 <strong className="font-semibold text-slate-900">苔原筆記 Fernwhist</strong>，前往{" "}
        {/* The screen, the card and the button as the desktop shows them. */}
        <strong className="font-semibold text-slate-900">
          「{dict.nav.settings}」的「{LAN_CARD_TITLE}」卡片按「{LAN_START_LABEL}」
        </strong>
        ，再掃描新的 QR Code 即可繼續記錄。
      </p>
      <div className="mt-5 flex justify-end gap-2">
        <Button variant="secondary" disabled={retrying} onClick={() => setReason(null)}>
          稍後再說
        </Button>
        <Button disabled={retrying} onClick={() => void retry()}>
          <RefreshCw size={15} className={retrying ? "animate-spin" : ""} aria-hidden="true" />
          {retrying ? "重新連線中…" : "重試連線"}
        </Button>
      </div>
    </Dialog>
  );
}
