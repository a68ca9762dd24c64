// Runs in the page when the core could not start (the data directory cannot
// be created) and notifications go to the real D-Bus notifier on a private
// bus with tavvik-fake-notifications answering.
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
  const rejection = async (promise) => {
    try {
      return "resolved with " + JSON.stringify(await promise);
    } catch (e) {
      return String(e);
    }
  };
  const invoke = (command, args) => window.tavvikBridge.invoke(command, args);

  try {
    const info = await invoke("get_local_connection_info", {});
    check("failed start: the page still gets its connection info", /^http:\/\/127\.0\.0\.1:[0-9]+$/.test(info.base_url));
    // The state is built on a thread of its own; wait until the failure closed the port.
    let error = "";
    for (let i = 0; i < 40 && !error; i++) {
      try {
        await fetch(info.base_url + "/api/v1/pets", { headers: { Authorization: "Bearer " + info.session_token } });
        await new Promise((r) => setTimeout(r, 250));
      } catch (e) {
        error = String(e);
      }
    }
    check("failed start: API calls fail with a network error", error.startsWith("TypeError"), error || "no error");

    check("D-Bus notifier: a notification is accepted",
      (await invoke("send_desktop_notification", { title: "照護提醒", body: "<b>餵藥</b> & 散步" })) === null);
    const refused = await rejection(invoke("send_desktop_notification", { title: "refuse", body: "x" }));
    check("D-Bus notifier: a refusal comes back as the service's error",
      refused.includes("org.freedesktop.Notifications.Refused"), refused);
  } catch (e) {
    check("page check ran to the end", false, String(e && e.stack ? e.stack : e));
  }
  window.__tavvikSmoke = { done: true, lines, failed };
})();
