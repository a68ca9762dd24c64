import { QueryClientProvider } from "@tanstack/react-query";
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { createQueryClient } from "@/lib/react-query";
import type { BackupMessage } from "@/lib/types/backup";
import { BackupCard } from "./components/backup-card";

function messageBox(message: BackupMessage): string {
  const html = renderToStaticMarkup(
    createElement(
      QueryClientProvider,
      { client: createQueryClient() },
      createElement(BackupCard, {
        message,
        busy: false,
        importMode: "overwrite",
        onImportModeChange: () => {},
        onExport: async () => null,
        onImport: () => {},
        onDisableReminder: () => {},
      }),
    ),
  );
  return /<div[^>]*data-testid="backup-message"[^>]*>[^<]*<\/div>/.exec(html)?.[0] ?? "";
}

describe("the backup card's message", () => {
  it.each<[string, BackupMessage, string, RegExp, RegExp]>([
    [
      "a refused export reads as a failure",
      { text: "建立 ZIP 失敗: the export would leave too little free disk space", failed: true },
      'role="alert"',
      /border-rose-200 bg-rose-50/,
      /teal/,
    ],
    [
      "a refused import reads as a failure",
      { text: "無效的 .fernwhist / .tavvik 備份檔格式", failed: true },
      'role="alert"',
      /border-rose-200 bg-rose-50/,
      /teal/,
    ],
    [
      "a saved export reads as a success",
      { text: "已成功匯出備份至：/home/me/fernwhist-backup.fernwhist", failed: false },
      'role="status"',
      /border-teal-200 bg-teal-50/,
      /rose/,
    ],
  ])("%s", (_, message, role, look, notLook) => {
    const box = messageBox(message);
    expect(box).toContain(role);
    expect(box).toMatch(look);
    expect(box).not.toMatch(notLook);
    expect(box).toContain(`>${message.text}</div>`);
  });
});
