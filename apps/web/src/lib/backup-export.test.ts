import { afterEach, describe, expect, it, vi } from "vitest";

const exportBackup = vi.fn<(failedText?: string) => Promise<string | null>>();
vi.mock("@/lib/api/export-backup", () => ({ exportBackup: (failedText?: string) => exportBackup(failedText) }));

const { backupExportState, clearBackupOutcome, resetBackupExportForTests, runBackupExport, watchBackupExport } =
  await import("./backup-export");

describe("the backup export's outcome", () => {
  afterEach(() => {
    resetBackupExportForTests();
    exportBackup.mockReset();
  });

  it.each<[string, () => Promise<string | null>, boolean, { text: string; failed: boolean } | null, boolean]>([
    [
      "a full disk, with the settings screen closed",
      () => Promise.reject(new Error("寫入檔案失敗: 磁碟空間已滿，請先清出空間或改存到其他磁碟")),
      false,
      { text: "寫入檔案失敗: 磁碟空間已滿，請先清出空間或改存到其他磁碟", failed: true },
      true,
    ],
    [
      "a full disk, on the settings screen",
      () => Promise.reject(new Error("寫入檔案失敗: x")),
      true,
      { text: "寫入檔案失敗: x", failed: true },
      false,
    ],
    [
      "a saved archive, with the settings screen closed",
      () => Promise.resolve("/media/usb/b.fernwhist"),
      false,
      { text: "已成功匯出備份至：/media/usb/b.fernwhist", failed: false },
      true,
    ],
    ["a cancelled dialog", () => Promise.resolve(null), false, null, false],
    ["a refusal without words", () => Promise.reject(new Error("")), false, { text: "匯出備份失敗", failed: true }, true],
  ])("%s", async (_what, reply, watching, outcome, unseen) => {
    exportBackup.mockImplementation(reply);
    const stop = watching ? watchBackupExport() : () => undefined;
    const place = await runBackupExport("Download failed ({status})");
    stop();
    expect(exportBackup).toHaveBeenCalledWith("Download failed ({status})");
    expect(place).toBe(outcome && !outcome.failed ? "/media/usb/b.fernwhist" : null);
    expect(backupExportState()).toEqual({ running: false, outcome, unseen });
  });

  it("is marked seen when the settings screen opens, and gone once closed", async () => {
    exportBackup.mockRejectedValue(new Error("寫入檔案失敗: x"));
    await runBackupExport("");
    expect(backupExportState().unseen).toBe(true);
    const stop = watchBackupExport();
    expect(backupExportState()).toEqual({ running: false, outcome: { text: "寫入檔案失敗: x", failed: true }, unseen: false });
    stop();
    clearBackupOutcome();
    expect(backupExportState()).toEqual({ running: false, outcome: null, unseen: false });
  });
});
