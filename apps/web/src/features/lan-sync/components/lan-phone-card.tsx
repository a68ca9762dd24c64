import { Copy, QrCode, Wifi } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { isCompanionMode } from "@/lib/connection";
import { isDemoActive } from "@/lib/demo-mode";
import { errorMessage } from "@/lib/errors";
import type { CardMessage } from "@/lib/types/card-message";
import { useLanSyncStatus } from "../api/get-lan-sync-status";
import { useStartLanSync } from "../api/start-lan-sync";
import { useStopLanSync } from "../api/stop-lan-sync";
import { formatTimestamp } from "../format-timestamp";
import { LAN_CARD_TITLE, LAN_START_LABEL } from "@/lib/lan-card-words";
import { QrCodeBox } from "./qr-code";

const SWITCH_LABEL = "開啟區網手機掃碼連線（閒置 30 分鐘自動關閉）";
const innerBox = "mt-4 rounded-xl border border-slate-200 bg-slate-50 p-4";

function SwitchRow({ label, children }: { label: string; children?: React.ReactNode }) {
  return (
    <div className="flex flex-wrap items-center justify-between gap-3">
      <span className="flex min-w-0 items-center gap-2 text-sm font-medium text-slate-800">
        <QrCode size={18} className="shrink-0 text-teal-700" aria-hidden="true" />
        {label}
      </span>
      {children}
    </div>
  );
}

/** The desktop's switch and, while a session runs, the QR code and link a phone opens. */
function DesktopPanel({ onMessage }: { onMessage(message: CardMessage | null): void }) {
  const status = useLanSyncStatus().data;
  const start = useStartLanSync();
  const stop = useStopLanSync();
  const active = status?.active === true;

  const onStart = async () => {
    onMessage(null);
    try {
      await start.mutateAsync();
    } catch (err) {
      onMessage({ text: errorMessage(err, "開啟失敗"), failed: true });
    }
  };

  // A refused stop leaves the session and its panel as they were, and says why.
  const onStop = async () => {
    onMessage(null);
    try {
      await stop.mutateAsync();
    } catch (err) {
      onMessage({ text: errorMessage(err, "關閉失敗"), failed: true });
    }
  };

  const onCopy = () => {
    const link = status?.qr_payload;
    if (!link) return;
    void navigator.clipboard?.writeText(link).catch(() => {});
    onMessage({ text: "已複製含驗證碼的手機直連網址", failed: false });
  };

  return (
    <>
      <SwitchRow label={SWITCH_LABEL}>
        {active ? (
          <Button className="!bg-rose-600 hover:!bg-rose-700" disabled={stop.isPending} onClick={onStop} data-testid="lan-stop">
            關閉手機連線
          </Button>
        ) : (
          <Button disabled={start.isPending} onClick={onStart} data-testid="lan-start">
            {LAN_START_LABEL}
          </Button>
        )}
      </SwitchRow>
      {active && status?.lan_url && (
        <div className="mt-4 flex flex-col items-center gap-4 border-t border-slate-200 pt-4 sm:flex-row sm:items-start">
          {status.qr_payload && <QrCodeBox value={status.qr_payload} size={156} />}
          <div className="min-w-0 flex-1 space-y-3 text-sm text-slate-600">
            <div className="flex flex-wrap items-center gap-2">
              <span className="text-slate-500">手機連線網址：</span>
              <code
                className="max-w-[210px] truncate rounded-lg bg-white px-2 py-1 font-mono text-xs text-slate-800 ring-1 ring-slate-200"
                title={status.lan_url}
                data-testid="lan-url"
              >
                {status.lan_url}
              </code>
              <Button variant="secondary" size="sm" onClick={onCopy} data-testid="lan-copy">
                <Copy size={14} aria-hidden="true" />
                複製連結
              </Button>
            </div>
            <p className="leading-relaxed" data-testid="lan-expiry">
              請確認手機與這台電腦連上<strong className="font-semibold text-slate-800">同一個 Wi-Fi</strong>
              ，用系統相機掃描左側 QR Code 即可開啟（有效至 {formatTimestamp(status.expires_at)}）。
            </p>
            <p className="text-xs text-slate-500">提示：若使用 Windows 首次開啟跳出防火牆視窗，請勾選「私人網路」並允許存取。</p>
          </div>
        </div>
      )}
    </>
  );
}

/** The settings card that opens the LAN companion server for a phone on the same Wi-Fi. */
export function LanPhoneCard({
  message,
  onMessage,
}: {
  message: CardMessage | null;
  onMessage(message: CardMessage | null): void;
}) {
  const demo = isDemoActive();
  const companion = !demo && isCompanionMode();

  return (
    <Card
      title={LAN_CARD_TITLE}
      icon={<Wifi size={18} className="text-teal-700" aria-hidden="true" />}
      action={
        <span className="shrink-0 rounded-full bg-teal-50 px-2.5 py-1 text-xs font-medium text-teal-700" data-testid="lan-badge">
          直連本機資料庫・資料不離家
        </span>
      }
      wrapAction
      testId="lan-card"
    >
      <p className="text-sm leading-relaxed text-slate-600">
        開啟後以 iPhone / Android 相機掃描 QR
        Code，即可直接於手機瀏覽器拍照上傳相片日記、記錄餵食飲水與查看就醫卡，資料即時寫入這台電腦，無須安裝任何手機 App。
      </p>
      <div className={innerBox}>
        {demo ? (
          <>
            <SwitchRow label={SWITCH_LABEL}>
              <Button variant="secondary" disabled>
                限桌面版使用
              </Button>
            </SwitchRow>
            <p className="mt-3 text-xs text-slate-500">線上體驗模式僅供瀏覽功能介面，無法建立本機區網連線。</p>
          </>
        ) : companion ? (
          <>
            <SwitchRow label="區網手機掃碼連線">
              <span className="inline-flex items-center gap-1.5 rounded-full bg-emerald-50 px-2.5 py-1 text-xs font-medium text-emerald-700">
                <span className="h-2 w-2 rounded-full bg-emerald-500" aria-hidden="true" />
                目前已透過手機連線中
              </span>
            </SwitchRow>
            <p className="mt-3 text-xs leading-relaxed text-slate-500">
              為避免誤觸中斷目前連線，此開關僅於電腦端顯示。若需手動關閉或重新產生 QR Code，請回到電腦版「設定」操作（閒置滿 30
              分鐘亦會自動關閉）。
            </p>
          </>
        ) : (
          <DesktopPanel onMessage={onMessage} />
        )}
      </div>
      {message && (
        // A refusal reads as the screens' other errors do; the copy's confirmation stays a calm teal line.
        <p
          className={`mt-3 text-sm ${message.failed ? "rounded-xl border border-rose-200 bg-rose-50 px-3 py-2 text-rose-700" : "text-teal-700"}`}
          role={message.failed ? "alert" : "status"}
          data-testid="lan-message"
        >
          {message.text}
        </p>
      )}
    </Card>
  );
}
