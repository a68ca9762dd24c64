// Runs in the page of a second window opened on a journal that tavvik-server
// holds (scripts/test.d/30-desktop's fourth run; the journal is English and
// has two pets): the page says why it cannot show the journal, in the
// journal's language, and draws nothing of a journal, no first-pet form and
// no tour. The run checks the dialog and the data folder.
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
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const waitFor = async (find) => {
    for (let i = 0; i < 60; i++) {
      const found = find();
      if (found) return found;
      await sleep(250);
    }
    return null;
  };

  try {
    const info = await window.tavvikBridge.invoke("get_local_connection_info", {});
    check("in use: the connection carries the refusal and the journal's language",
      info.start_failure?.reason === "data_folder_in_use" && info.start_failure?.locale === "en-US",
      JSON.stringify(info.start_failure));
    // Whichever the page draws first: the refusal, or a journal's frame.
    const drawn = await waitFor(() =>
      document.querySelector('[data-testid="start-refused"], [data-active-tab]'),
    );
    check("in use: the page shows the refusal", drawn?.dataset.testid === "start-refused",
      drawn ? drawn.outerHTML.slice(0, 120) : "nothing drawn");
    const title = document.querySelector('[data-testid="start-refused"] h1')?.textContent;
    check("in use: the refusal is in the journal's language",
      title === "This journal is open in another window", title);
    check("in use: it names the journal's folder",
      document.querySelector('[data-testid="start-refused-folder"]')?.textContent === info.data_dir);
    // The tour and the first-pet form would come with the frame, at once.
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    check("in use: no journal, no first-pet form, no tour",
      !document.querySelector("[data-active-tab]") &&
        !document.body.textContent.includes("尚未建立任何寵物檔案") &&
        !document.querySelector('[data-testid="onboarding-tour"]'));
  } catch (e) {
    check("in use: page check ran to the end", false, String(e && e.stack ? e.stack : e));
  }
  window.__tavvikSmoke = { done: true, lines, failed };
})();
