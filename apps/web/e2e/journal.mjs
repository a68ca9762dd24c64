// Helpers of the screen tests: a fresh page, direct API calls to seed the journal, and local dates.
import { api, assertFitsWindow, openBrowser, screenshot, showScheme } from "./harness.mjs";

// The screen tests take the API helper from here with the others.
export { api };

let failures = 0;

/** A fresh browser for one flow; a failing flow leaves a screenshot of where it stood. */
export async function withPage(fn, options = {}) {
  const browser = await openBrowser(options);
  try {
    return await fn(browser.page);
  } catch (err) {
    failures += 1;
    await screenshot(browser.page, `failure-${failures}`).catch(() => {});
    throw err;
  } finally {
    await browser.close();
  }
}

const pad = (n) => String(n).padStart(2, "0");
export const localDate = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

/** Today's local date moved by whole days, as YYYY-MM-DD. */
export function localDateIn(days) {
  const d = new Date();
  d.setDate(d.getDate() + days);
  return localDate(d);
}

export const requestBody = (response) => JSON.parse(response.request().postData() ?? "null");

export async function setLocale(server, locale) {
  const res = await api(server, "PATCH", "/settings", { settings: { locale } });
  if (res.status !== 200) throw new Error(`PATCH /settings ${locale}: ${res.status}`);
}

const LOOKS = [
  [{ width: 1280, height: 900 }, "desktop"],
  [{ width: 390, height: 844 }, "mobile"],
];

/**
 * Calls `look(name)` at 1280 px and 390 px, light and dark ("desktop-light" … "mobile-dark"), in one browser
 * whose theme follows the emulated system scheme; afterwards the page and its controls must fit the window.
 */
export async function eachLook(page, look) {
  for (const [viewport, width] of LOOKS) {
    await page.setViewportSize(viewport);
    for (const scheme of ["light", "dark"]) {
      await showScheme(page, scheme);
      await look(`${width}-${scheme}`);
      await assertFitsWindow(page, `${width}-${scheme}`);
    }
  }
}

/** Chooses a pet in the sidebar's picker (desktop width). */
export async function selectPet(page, name) {
  const picker = page.locator('aside select[aria-label="目前檢視寵物"]');
  const value = await picker.locator("option", { hasText: name }).first().getAttribute("value");
  await picker.selectOption(value);
}

/** Opens the app, chooses the pet and then the tab through the sidebar (desktop width). */
export async function openTab(page, server, petName, tab) {
  await page.goto(`${server.baseUrl}/?tab=dashboard&token=${server.token}`);
  await selectPet(page, petName);
  await page.locator(`aside [data-tab="${tab}"]`).click();
}

/** A drawn photo as PNG bytes, made by the page so the test needs no image file. */
export async function photoPng(page, hue) {
  const base64 = await page.evaluate((h) => {
    const c = document.createElement("canvas");
    c.width = 640;
    c.height = 480;
    const g = c.getContext("2d");
    const sky = g.createLinearGradient(0, 0, 0, 480);
    sky.addColorStop(0, `hsl(${h}, 70%, 80%)`);
    sky.addColorStop(1, `hsl(${h}, 60%, 45%)`);
    g.fillStyle = sky;
    g.fillRect(0, 0, 640, 480);
    g.fillStyle = "#fef3c7";
    g.beginPath();
    g.arc(320, 260, 120, 0, Math.PI * 2);
    g.fill();
    g.fillStyle = "#1f2937";
    g.beginPath();
    g.arc(280, 240, 12, 0, Math.PI * 2);
    g.arc(360, 240, 12, 0, Math.PI * 2);
    g.fill();
    return c.toDataURL("image/png").split(",")[1];
  }, hue);
  return Buffer.from(base64, "base64");
}

/** The server's reason for an upload that would not fit on the disk. */
export const UPLOAD_NO_ROOM = "儲存檔案失敗: 磁碟可用空間不足，尚缺 3 MiB";

/**
 * Answers the `nth` upload from now (1 = the next) as the server does on a nearly full disk; the ones before it
 * go through.
 */
export async function refuseUpload(page, nth = 1) {
  let seen = 0;
  await page.route(
    "**/api/v1/uploads",
    (route) => {
      seen += 1;
      if (seen < nth) return route.fallback();
      return route.fulfill({
        status: 400,
        contentType: "application/json",
        body: JSON.stringify({ error: { code: "VALIDATION_ERROR", message: UPLOAD_NO_ROOM, details: null } }),
      });
    },
    { times: nth },
  );
}

/** The server's reason for a write its database could not make (a full disk, a locked file). */
export const WRITE_FAILED = "資料庫操作發生錯誤";

/**
 * Answers the next `method` request to exactly `/api/v1` + `path` (or to a URL the pattern `path` matches) as
 * the server does when the write fails (500 with `message`, or the given status and code); other requests, and
 * the ones after it, go through.
 */
export async function refuseWrite(page, method, path, { status = 500, code = "DATABASE_ERROR", message = WRITE_FAILED } = {}) {
  const url = path instanceof RegExp ? path : new RegExp(`/api/v1${path.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}(\\?|$)`);
  let answered = false;
  const refuse = async (route) => {
    if (answered || route.request().method() !== method) return route.fallback();
    answered = true;
    return route.fulfill({
      status,
      contentType: "application/json",
      body: JSON.stringify({ error: { code, message, details: null } }),
    });
  };
  await page.route(url, refuse);
}
