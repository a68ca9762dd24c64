// Helpers of the screen tests: a fresh page, direct API calls to seed the journal, and local dates.
import { openBrowser, screenshot } from "./harness.mjs";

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

/** One API call with the session token; the reply's status and parsed body. */
export async function api(server, method, path, body) {
  const res = await fetch(`${server.baseUrl}/api/v1${path}`, {
    method,
    headers: { Authorization: `Bearer ${server.token}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  return { status: res.status, body: text ? JSON.parse(text) : null };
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
