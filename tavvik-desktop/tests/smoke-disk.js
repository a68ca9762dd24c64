// Runs in the page for scripts/test.d/30-desktop's third run, the host in a
// user and mount namespace of its own with small disks: the diary's print
// onto a full disk, a page-made file saved through a link to another disk,
// and a link into the API saved onto a disk with 1 MiB free. The script
// checks the page; the run checks the dialogs and the folders.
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
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const waitFor = async (find) => {
    for (let i = 0; i < 60; i++) {
      const found = find();
      if (found) return found;
      await sleep(250);
    }
    return null;
  };
  const click = (href, name) => {
    const a = document.createElement("a");
    a.href = href;
    if (name) a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
  };

  try {
    const info = await invoke("get_local_connection_info", {});
    let status = 0;
    for (let i = 0; i < 60 && status !== 200; i++) {
      try {
        status = (await fetch(info.base_url + "/api/v1/pets", { headers: { Authorization: "Bearer " + info.session_token } })).status;
      } catch {
        await sleep(500);
      }
    }
    check("disks: the API answers", status === 200, status);

    // The diary's print, saved as a PDF onto a full disk, is refused under its button.
    // The journal's answer first: the newcomer's tour opens with it and takes the window to the overview.
    await waitFor(() => [...document.querySelectorAll("aside option")].some((o) => o.textContent === "文件貓"));
    document.querySelector('aside [data-tab="diary"]')?.click();
    const print = await waitFor(() => document.querySelector('[data-testid="diary-print"]'));
    check("disks: the diary shows its print button", !!print);
    print?.click();
    const note = await waitFor(() =>
      [...document.querySelectorAll('[data-testid="diary-screen"] [role="alert"]')].find((e) =>
        e.textContent.startsWith("寫入檔案失敗: "),
      ),
    );
    check("disks: the diary shows the refused PDF under its print button",
      note?.textContent === "寫入檔案失敗: 磁碟空間已滿，請先清出空間或改存到其他磁碟", note?.textContent);

    // A file the page made, saved onto a link that names a file on another disk.
    click(URL.createObjectURL(new Blob(["through the link"], { type: "text/plain" })), "linked.txt");
    // A link into the API (as the PDF viewer's own download), saved onto a disk with 1 MiB free.
    click(info.base_url + "/api/v1/files/01SMOKEBIG.bin?token=" + encodeURIComponent(info.session_token));
  } catch (e) {
    check("disks: page check ran to the end", false, String(e && e.stack ? e.stack : e));
  }
  // The host waits for the two downloads to end before it looks at the dialogs.
  window.__tavvikSmoke = { done: true, lines, failed, downloads: 2 };
})();
