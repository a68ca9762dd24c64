import { Download, Sparkles, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button, IconButton } from "@/components/ui/button";
import { useFloatingCard } from "@/components/ui/floating-room";
import { useFocusStaysOffBody } from "@/components/ui/screen-focus";
import { useUpdateCheck } from "@/lib/api/check-app-update";
import { isCompanionMode, resolveConnection } from "@/lib/connection";
import { isDemoActive } from "@/lib/demo-mode";
import { openLink } from "@/lib/open-link";
import { dismissVersion, dismissedVersion } from "../dismissed-version";

/**
 * Announces a newer version found by the update check, on the desktop and in a browser without a token.
 * The check runs only once the connection is known, so a companion page never asks. Release notes are
 * shown as text; the download link goes through the link opener, which opens only web addresses. While
 * `hidden` it draws nothing, and remembers whether it was closed.
 */
export function UpdateNotice({ hidden = false }: { hidden?: boolean }) {
  const [enabled, setEnabled] = useState(false);
  const [closed, setClosed] = useState(false);

  useEffect(() => {
    let live = true;
    resolveConnection()
      .then(() => {
        if (live && !isDemoActive() && !isCompanionMode()) setEnabled(true);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);

  const reply = useUpdateCheck(enabled).data;
  const latest = reply?.latest_version ?? "";
  const shown = !hidden && enabled && !closed && reply?.has_update === true && latest !== "" && dismissedVersion() !== latest;
  const card = useRef<HTMLDivElement>(null);
  // While it shows, the screens keep their focused controls clear of it; its buttons close it, and the focus
  // they had goes to the screen.
  useFloatingCard(card, shown);
  useFocusStaysOffBody(card, shown);
  if (!shown || !reply) return null;

  // On a phone the card stands above the bottom bar and the quick-log button, whose buttons stay in reach. It
  // floats at level 10, as the quick-log button does, under the more sheet (see there).
  return (
    <div
      ref={card}
      role="status"
      aria-live="polite"
      className="no-print above-quick-log fixed right-4 z-10 md:bottom-4 w-[calc(100%-2rem)] max-w-sm rounded-2xl border border-slate-200 bg-white p-4 shadow-xl print:hidden"
      data-testid="update-notice"
    >
      <div className="flex items-start gap-3">
        <Sparkles size={20} className="mt-0.5 shrink-0 text-teal-700" aria-hidden="true" />
        <div className="min-w-0 flex-1">
          <p className="text-sm font-semibold text-slate-900">發現新版本 v{latest}</p>
          <p className="mt-0.5 text-xs text-slate-500">
            目前版本 v{reply.current_version}
            {reply.published_at ? ` · ${reply.published_at}` : ""}
          </p>
        </div>
        <IconButton label="稍後提醒" className="-mr-1 -mt-1" onClick={() => setClosed(true)}>
          <X size={16} />
        </IconButton>
      </div>
      {reply.release_notes && (
        <p
          className="mt-3 max-h-40 overflow-y-auto whitespace-pre-line rounded-xl bg-slate-100 px-3 py-2 text-xs leading-relaxed text-slate-600"
          data-testid="release-notes"
        >
          {reply.release_notes}
        </p>
      )}
      <div className="mt-3 flex items-center justify-between gap-2">
        <button
          type="button"
          onClick={() => {
            dismissVersion(latest);
            setClosed(true);
          }}
          className="text-xs font-medium text-slate-500 hover:text-slate-700 hover:underline"
        >
          略過此版本
        </button>
        <div className="flex gap-2">
          <Button variant="secondary" size="sm" onClick={() => setClosed(true)}>
            稍後
          </Button>
          <Button
            size="sm"
            onClick={() => {
              void openLink(reply.download_url).catch(() => {});
              setClosed(true);
            }}
          >
            <Download size={13} aria-hidden="true" />
            前往下載
          </Button>
        </div>
      </div>
    </div>
  );
}
