// Helpers of the screen tests: a fresh page, direct API calls to seed the journal, and local dates.
import { api, assertFitsWindow, openBrowser, screenshot } from "./harness.mjs";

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
/** The next reply to a call whose path ends with the text, or matches the pattern. */
export const waitForCall = (page, method, path) =>
  page.waitForResponse((r) => {
    const pathname = new URL(r.url()).pathname;
    return r.request().method() === method && (path instanceof RegExp ? path.test(pathname) : pathname.endsWith(path));
  });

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
      await page.emulateMedia({ colorScheme: scheme });
      await page.waitForFunction((dark) => document.documentElement.classList.contains("dark") === dark, scheme === "dark");
      // Let the theme's colour transition finish before any picture.
      await page.waitForTimeout(400);
      await look(`${width}-${scheme}`);
      await assertFitsWindow(page, `${width}-${scheme}`);
    }
  }
}
