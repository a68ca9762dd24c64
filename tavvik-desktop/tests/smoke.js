// Runs inside the desktop window's page (TAVVIK_DESKTOP_SMOKE). Reports
// through window.__tavvikSmoke; scripts/test.d/30-desktop checks the rest
// (the recorded service calls, the saved files, the screenshot).
(async () => {
  const lines = [];
  let failed = 0;
  const check = (name, ok, detail) => {
    if (ok) lines.push("ok   " + name);
    else {
      failed++;
      lines.push("FAIL " + name + (detail === undefined ? "" : ": " + detail));
    }
  };
  const invoke = (command, args) => window.tavvikBridge.invoke(command, args);
  const rejection = async (promise) => {
    try {
      return "resolved with " + JSON.stringify(await promise);
    } catch (e) {
      return String(e);
    }
  };
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const allowList = "僅支援開啟 http/https/tel/mailto 連結";

  try {
    check("bridge is present", typeof window.tavvikBridge?.invoke === "function");

    const info = await invoke("get_local_connection_info", {});
    check("connection info keys in order", JSON.stringify(Object.keys(info)) === '["base_url","session_token","data_dir"]',
      JSON.stringify(Object.keys(info)));
    check("base_url is the loopback address", /^http:\/\/127\.0\.0\.1:[0-9]+$/.test(info.base_url), info.base_url);
    check("session token is 64 hex characters", /^[0-9a-f]{64}$/.test(info.session_token));
    const again = await invoke("get_local_connection_info", {});
    check("connection info is stable", JSON.stringify(again) === JSON.stringify(info));

    let status = 0;
    let lastError = "";
    let ownCalls = 1; // the call without a token below
    for (let i = 0; i < 60 && status !== 200; i++) {
      ownCalls++;
      try {
        const r = await fetch(info.base_url + "/api/v1/pets", { headers: { Authorization: "Bearer " + info.session_token } });
        status = r.status;
      } catch (e) {
        lastError = String(e);
        await sleep(500);
      }
    }
    check("API answers the page with its token", status === 200, status + " " + lastError);
    const anon = await fetch(info.base_url + "/api/v1/pets");
    check("API refuses a call without the token", anon.status === 401, anon.status);

    check("open_external_url trims and opens https", (await invoke("open_external_url", { url: "  https://example.com/a?b=1 \n" })) === null);
    check("open_external_url opens a bare tel:", (await invoke("open_external_url", { url: "tel:" })) === null);
    check("open_external_url refuses ftp", (await rejection(invoke("open_external_url", { url: "ftp://example.com" }))) === allowList);
    check("open_external_url refuses an upper-case scheme",
      (await rejection(invoke("open_external_url", { url: "HTTPS://EXAMPLE.COM" }))) === allowList);
    const noUrl = await rejection(invoke("open_external_url", {}));
    check("open_external_url without url is refused by the bridge", noUrl.startsWith("invalid args `url`"), noUrl);

    check("send_desktop_notification", (await invoke("send_desktop_notification", { title: "照護提醒", body: "<b>餵藥</b> & 散步" })) === null);
    const noBody = await rejection(invoke("send_desktop_notification", { title: "x", body: 3 }));
    check("send_desktop_notification with a number body is refused", noBody.startsWith("invalid args `body`"), noBody);

    check("print_current_window", (await invoke("print_current_window", {})) === null);

    const saved = await invoke("save_file_with_dialog", { defaultFilename: "../secret/報告\u0007.csv", bytesBase64: btoa("a,b\n1,2\n") });
    check("save_file_with_dialog saves under the bare name", typeof saved === "string" && saved.endsWith("/報告.csv"), saved);
    const again2 = await invoke("save_file_with_dialog", { defaultFilename: "報告.csv", bytesBase64: btoa("new,content") });
    check("save_file_with_dialog replaces an existing file", again2 === saved, again2);
    const empty = await invoke("save_file_with_dialog", { defaultFilename: "empty.txt", bytesBase64: "" });
    check("save_file_with_dialog with no bytes creates an empty file", typeof empty === "string" && empty.endsWith("/empty.txt"), empty);
    check("save_file_with_dialog cancelled gives null",
      (await invoke("save_file_with_dialog", { defaultFilename: "x.txt", bytesBase64: "" })) === null);
    const badBytes = await rejection(invoke("save_file_with_dialog", { defaultFilename: "y.txt", bytesBase64: 12 }));
    check("save_file_with_dialog with bad bytes is refused", badBytes.startsWith("invalid args `bytesBase64`"), badBytes);
    const notBase64 = await rejection(invoke("save_file_with_dialog", { defaultFilename: "y.txt", bytesBase64: "@@@" }));
    check("save_file_with_dialog with text that is not base64 is refused", notBase64.startsWith("invalid args `bytesBase64`"), notBase64);
    const unknown = await rejection(invoke("no_such_command", {}));
    check("unknown command is refused", unknown.startsWith("unknown command"), unknown);

    // The full backup is a plain link download that the host saves natively.
    const link = document.createElement("a");
    link.href = info.base_url + "/api/v1/backup/export?token=" + encodeURIComponent(info.session_token);
    link.download = "backup.zip";
    document.body.appendChild(link);
    link.click();
    link.remove();
    await sleep(1000);

    // A file the page made itself, saved the same way.
    const made = document.createElement("a");
    made.href = URL.createObjectURL(new Blob(["made in the page"], { type: "text/plain" }));
    made.download = "note.txt";
    document.body.appendChild(made);
    made.click();
    made.remove();
    await sleep(1000);

    // Links away from the app go to the system opener through the allow-list.
    const away = (href) => {
      const a = document.createElement("a");
      a.href = href;
      document.body.appendChild(a);
      a.click();
      a.remove();
    };
    away("https://example.org/docs");
    await sleep(700);
    window.open("https://example.org/new-window", "_blank");
    await sleep(700);

    away("ftp://example.org/file");
    await sleep(700);
    check("the window stays on the app", location.href.startsWith("tavvik://app/"), location.href);

    // The front end itself rendered (Chinese text, through its own API calls).
    let text = "";
    for (let i = 0; i < 40; i++) {
      text = document.body.innerText || "";
      if (/[\u4e00-\u9fff]/.test(text) && document.querySelector("nav, main, [role=navigation]")) break;
      await sleep(500);
    }
    check("the app renders its Chinese interface", /[\u4e00-\u9fff]/.test(text), text.slice(0, 80));
    const apiCalls = performance.getEntriesByType("resource").filter((e) => e.name.startsWith(info.base_url + "/api/v1/"));
    check("the front end calls the API itself", apiCalls.length > ownCalls, apiCalls.length + " calls, " + ownCalls + " of them the test's");

    // A PDF document opens inside the window: the growth screen's document folder shows it in a frame,
    // which the web view's own PDF viewer draws (with the viewer off it would become a download).
    check("the web view has a PDF viewer", navigator.pdfViewerEnabled === true, String(navigator.pdfViewerEnabled));
    const waitFor = async (find) => {
      for (let i = 0; i < 40; i++) {
        const found = find();
        if (found) return found;
        await sleep(250);
      }
      return null;
    };
    document.querySelector('aside [data-tab="growth"]')?.click();
    (await waitFor(() => document.querySelector('[data-subtab="vault"]')))?.click();
    const view = await waitFor(() =>
      [...document.querySelectorAll('[data-testid="document-row"]')]
        .find((row) => row.textContent.includes("桌面 PDF 保單"))
        ?.querySelector("button"),
    );
    check("the document folder lists the PDF", !!view);
    view?.click();
    const frame = await waitFor(() => document.querySelector('[data-testid="document-viewer"] iframe'));
    const src = frame?.getAttribute("src") ?? "";
    check("the PDF opens in a frame of the window", src.startsWith(info.base_url + "/api/v1/files/01SMOKEPDF.pdf?token="), src);
    if (frame) {
      const pdf = await fetch(src);
      check("the frame's address serves the PDF", pdf.ok && pdf.headers.get("content-type") === "application/pdf",
        pdf.status + " " + pdf.headers.get("content-type"));
    }

    // The settings screen's backup card exports through the same native save.
    document.querySelector('aside [data-tab="settings"]')?.click();
    const exportButton = await waitFor(() => document.querySelector('[data-testid="backup-export"]'));
    check("the settings screen shows the backup card", !!exportButton);
    // The first save dialog is cancelled: no message, no re-read of the reminder.
    const statusReads = () =>
      performance.getEntriesByType("resource").filter((e) => e.name.includes("/api/v1/backup/reminder-status")).length;
    // Count from the screen's own first read on.
    await waitFor(() => document.querySelector('[data-testid="backup-card"]')?.textContent.includes("上次備份時間："));
    await waitFor(() => statusReads() > 0);
    await sleep(300);
    const readsBefore = statusReads();
    exportButton?.click();
    await sleep(500);
    await waitFor(() => !exportButton?.disabled);
    check("a cancelled export shows no message", !document.querySelector('[data-testid="backup-message"]'),
      document.querySelector('[data-testid="backup-message"]')?.textContent);
    check("a cancelled export does not re-read the reminder", statusReads() === readsBefore, statusReads() + " " + readsBefore);
    exportButton?.click();
    const message = await waitFor(() => document.querySelector('[data-testid="backup-message"]')?.textContent);
    check("the backup card reports the saved path", /^已成功匯出備份至：\/.*\/saved-card\/fernwhist-backup-[^/]+$/.test(message ?? ""), message);

    // A download the API refuses is answered with the server's reason, before any save dialog.
    const refused = await rejection(invoke("save_download_with_dialog", {
      url: info.base_url + "/api/v1/files/missing.png?token=" + encodeURIComponent(info.session_token),
    }));
    check("a refused download reports the server's reason", refused === "找不到該檔案", refused);
    await sleep(1500);
  } catch (e) {
    check("page check ran to the end", false, String(e && e.stack ? e.stack : e));
  }
  window.__tavvikSmoke = { done: true, lines, failed };
})();
