// Runs in the page for scripts/test.d/30-desktop's fifth run: saves a large
// file the page made through a link. In the first start the save dialog's
// answer also asks the host to end (as at log-out), so the web engine's save
// is under way as the window goes; in the next start the dialog is
// cancelled as the host is asked to end. The host waits for the download
// meanwhile.
(() => {
  const bytes = new Uint8Array(64 * 1024 * 1024);
  for (let i = 0; i < bytes.length; i += 4096) bytes[i] = i & 255;
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
  link.download = "k.fernwhist";
  document.body.appendChild(link);
  link.click();
  link.remove();
  window.__tavvikSmoke = { done: true, lines: [], failed: 0, downloads: 1 };
})();
