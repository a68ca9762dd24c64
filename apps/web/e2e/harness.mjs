// A small runner for the end-to-end tests: starts tavvik-server on a temporary data directory serving the
// built front end, gives every test a fresh browser context in one Chromium per run, and closes with
// "N passed, M failed".
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, "../../..");
export const webDist = resolve(here, "../dist");
export const screenshotDir = join(repoRoot, "test-output", "e2e");

const CHROMIUM = process.env.TAVVIK_CHROMIUM || "/usr/bin/chromium";
const SERVER = process.env.TAVVIK_SERVER || join(repoRoot, "build", "bin", "tavvik-server");
const TEST_LIMIT_MS = 60_000;

/**
 * Starts tavvik-server on a fresh data folder, removed when it stops; or on `ownDataDir`, a folder of the
 * caller's that it keeps (a start of a journal a server stopped before).
 */
export function startServer(ownDataDir = null) {
  return new Promise((resolvePromise, reject) => {
    const dataDir = ownDataDir ?? mkdtempSync(join(tmpdir(), "tavvik-e2e-data-"));
    const removeDataDir = () => ownDataDir === null && rmSync(dataDir, { recursive: true, force: true });
    const token = randomBytes(32).toString("hex");
    const child = spawn(
      SERVER,
      ["--data-dir", dataDir, "--host", "127.0.0.1", "--port", "0", "--token", token, "--web-dist", webDist],
      {
        stdio: ["ignore", "pipe", "pipe"],
      },
    );
    let stderr = "";
    child.stderr.on("data", (chunk) => {
      stderr += chunk;
    });
    const fail = (why) => {
      child.kill("SIGTERM");
      removeDataDir();
      reject(new Error(`${why}\n${stderr.slice(-2000)}`));
    };
    const guard = setTimeout(() => fail("tavvik-server did not report its address within 20 s"), 20_000);
    child.once("error", (err) => {
      clearTimeout(guard);
      fail(`cannot start ${SERVER}: ${err.message}`);
    });
    child.once("exit", (code) => {
      clearTimeout(guard);
      fail(`tavvik-server exited early with code ${code}`);
    });
    const lines = createInterface({ input: child.stdout });
    lines.once("line", (line) => {
      clearTimeout(guard);
      child.removeAllListeners("exit");
      lines.close();
      child.stdout.resume();
      let info;
      try {
        info = JSON.parse(line);
      } catch {
        fail(`unexpected first line from tavvik-server: ${line}`);
        return;
      }
      resolvePromise({
        baseUrl: info.base_url,
        token: info.session_token,
        dataDir,
        async stop() {
          if (child.exitCode === null) {
            const exited = new Promise((r) => child.once("exit", r));
            child.kill("SIGTERM");
            await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
            if (child.exitCode === null) child.kill("SIGKILL");
          }
          removeDataDir();
        },
      });
    });
  });
}

// One Chromium for the whole run: starting one costs seconds of CPU, a fresh context in it a few
// milliseconds, and a context shares no storage, cookies or cache with another.
let shared;

async function sharedBrowser() {
  if (shared) {
    const browser = await shared.catch(() => null);
    if (browser?.isConnected()) return browser;
  }
  shared = chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return shared;
}

/** Ends the shared Chromium; a runner calls it once its tests are done. */
export async function closeBrowsers() {
  const pending = shared;
  shared = undefined;
  const browser = await pending?.catch(() => null);
  await browser?.close().catch(() => {});
}

/**
 * A fresh browser context: nothing remembered from another test, except that the onboarding tour counts as
 * done (it would move every page to its first step's tab); `tourDone: false` leaves it to open. `timezoneId`
 * (such as "Asia/Taipei") sets the page's zone; without it the page has the machine's. `locale` sets the
 * browser's language.
 */
export async function openBrowser({
  viewport = { width: 1280, height: 800 },
  colorScheme = "light",
  tourDone = true,
  timezoneId,
  locale,
} = {}) {
  const context = await (await sharedBrowser()).newContext({ viewport, colorScheme, acceptDownloads: true, timezoneId, locale });
  if (tourDone) {
    await context.addInitScript(() => {
      try {
        localStorage.setItem("fernwhist_onboarding_done_v1", "1");
      } catch {
        // Pages without storage open the tour; no test uses one.
      }
    });
  }
  const page = await context.newPage();
  return {
    context,
    page,
    async close() {
      await context.close().catch(() => {});
    },
  };
}

/** Runs `fn` on the page of a fresh context (as `openBrowser` makes it) and closes the context after. */
export async function withPage(options, fn) {
  const browser = await openBrowser(options);
  try {
    return await fn(browser.page);
  } finally {
    await browser.close();
  }
}

/**
 * Switches the emulated system scheme (and the media, when given) and waits until the theme has followed and
 * its colour transitions have run out, so that a picture or a colour read shows the scheme's own colours
 * rather than a blend of both.
 */
/**
 * Stands in for the desktop host's bridge, which hands the page its connection; calls go to window.__bridgeCalls.
 * `startFailure`: the host's refused start, as its connection info carries it. `heldAnswer`: the connection info
 * is answered only when the test calls `window.__answerConnection()` (a bridge that does not answer).
 */
export async function actAsDesktop(page, server, { startFailure, heldAnswer = false } = {}) {
  await page.addInitScript(
    ({ baseUrl, token, startFailure, heldAnswer }) => {
      window.__bridgeCalls = [];
      window.tavvikBridge = {
        invoke: async (command, args) => {
          window.__bridgeCalls.push([command, args]);
          if (command === "get_local_connection_info") {
            const info = { base_url: baseUrl, session_token: token, data_dir: "/journal" };
            const answer = startFailure ? { ...info, start_failure: startFailure } : info;
            if (!heldAnswer) return answer;
            return new Promise((resolve) => {
              window.__answerConnection = () => resolve(answer);
            });
          }
          return null;
        },
      };
    },
    { baseUrl: server.baseUrl, token: server.token, startFailure: startFailure ?? null, heldAnswer },
  );
}

export async function showScheme(page, scheme, media) {
  await page.emulateMedia(media ? { media, colorScheme: scheme } : { colorScheme: scheme });
  await page.waitForFunction((dark) => document.documentElement.classList.contains("dark") === dark, scheme === "dark");
  await page.evaluate(async () => {
    // Two frames: the transitions start at the style change after the class flip. The end of one can start
    // another (a control whose colour follows its parent's), so the wait goes on until none is running.
    for (;;) {
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      const running = document.getAnimations().filter((a) => a instanceof CSSTransition);
      if (running.length === 0) return;
      await Promise.all(running.map((a) => a.finished.catch(() => undefined)));
    }
  });
}

/** Moves the phone frame to a tab through the bottom bar, or the "更多" sheet for the tabs it holds. */
export async function phoneTab(page, tab) {
  const bar = page.locator('nav[aria-label="bottom"]');
  const direct = bar.locator(`[data-tab="${tab}"]`);
  if ((await direct.count()) > 0) await direct.click();
  else {
    await bar.getByRole("button", { name: "更多" }).click();
    await page.locator(`[data-testid="more-sheet"] [data-tab="${tab}"]`).click();
  }
  await page.locator(`[data-active-tab="${tab}"]`).waitFor();
}

export async function screenshot(page, name) {
  mkdirSync(screenshotDir, { recursive: true });
  await page.screenshot({ path: join(screenshotDir, `${name}.png`) });
}

/** One API call with the session token; the reply's status and parsed body (null when empty). */
export async function api(server, method, path, body) {
  const res = await fetch(`${server.baseUrl}/api/v1${path}`, {
    method,
    headers: { Authorization: `Bearer ${server.token}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  return { status: res.status, body: text ? JSON.parse(text) : null };
}

/** A small picture, stored through the upload endpoint; the API's reply ({ filename, url }). */
export async function uploadPicture(server) {
  const png = Buffer.from(
    "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAHUlEQVR42mNk+M9AEmAcVTCqYFTBqIJRBaMKSFcAAJbIH/H2b6yoAAAAAElFTkSuQmCC",
    "base64",
  );
  const form = new FormData();
  form.append("file", new Blob([png], { type: "image/png" }), "pic.png");
  const res = await fetch(`${server.baseUrl}/api/v1/uploads`, {
    method: "POST",
    headers: { Authorization: `Bearer ${server.token}` },
    body: form,
  });
  assertEqual(res.status, 201, "picture upload");
  return res.json();
}

const sameJson = (a, b) => JSON.stringify(a) === JSON.stringify(b);

/** Whether a request is the API call `waitForApi` describes; see there. */
export function isApiCall(request, { method = "GET", origin, path, query, body }) {
  if (request.method() !== method) return false;
  const url = new URL(request.url());
  if (origin !== undefined && url.origin !== new URL(origin).origin) return false;
  if (path instanceof RegExp ? !path.test(url.pathname) : url.pathname !== `/api/v1${path.replace(/^\/api\/v1/, "")}`)
    return false;
  for (const [key, value] of Object.entries(query ?? {})) {
    if (value === null ? url.searchParams.has(key) : url.searchParams.get(key) !== String(value)) return false;
  }
  if (body === undefined) return true;
  let sent;
  try {
    sent = JSON.parse(request.postData() ?? "null");
  } catch {
    return false;
  }
  if (typeof body === "function") return body(sent) === true;
  return sent !== null && typeof sent === "object" && Object.entries(body).every(([key, value]) => sameJson(sent[key], value));
}

const WAIT_LIMIT_MS = 30_000;

/**
 * The answer to the API call a step makes: call this before the step, await it after. Only a request sent
 * from now on counts, with the method (GET unless given), the origin when given (`http://host:port`: a step
 * that moves the page to another origin), the path (`/pets/1/weights`, with or without `/api/v1`, the whole
 * path; or a pattern of the path), each query parameter given (`null`: absent) and each body field given
 * (deep-equal; or a test of the parsed body). So neither the screen's first load nor a refetch still on its
 * way can stand in for the call the step caused.
 *
 * A matching request that got no answer is not the answer: a read the page cancelled, or one of the page
 * before a navigation, which the navigation aborts, is passed over, and the wait goes on to the next
 * matching request, in the order they were sent, until one is answered (within `timeout` ms, 30 s unless
 * given; 0: no limit). With `failed: true` it is the other way round: the wait gives the first matching
 * request that failed (a test's own aborted request; `failure()` says how), and passes over answered ones.
 */
export function waitForApi(page, call) {
  const { timeout = WAIT_LIMIT_MS, failed = false } = call;
  const what = `${call.method ?? "GET"} ${call.origin ?? ""}${call.path}`;
  const answer = new Promise((resolve, reject) => {
    const matched = [];
    const passedOver = [];
    let settled = false;
    let looking = false;
    const finish = (settle, value) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      page.off("request", onRequest);
      page.off("close", onClose);
      settle(value);
    };
    // The requests are taken in the order they were sent: a later one answered first waits its turn.
    const look = async () => {
      if (looking) return;
      looking = true;
      while (!settled && matched.length > 0) {
        const request = matched[0];
        const response = await request.response().catch(() => null);
        if (settled) break;
        if (response && !failed) return finish(resolve, response);
        if (!response && failed) return finish(resolve, request);
        passedOver.push(`${request.url()}: ${response ? `answered ${response.status()}` : request.failure()?.errorText}`);
        matched.shift();
      }
      looking = false;
    };
    const onRequest = (request) => {
      if (!isApiCall(request, call)) return;
      matched.push(request);
      void look();
    };
    const onClose = () => finish(reject, new Error(`${what}: the page closed before ${failed ? "it failed" : "its answer"}`));
    const timer =
      timeout > 0
        ? setTimeout(() => {
            const pending = matched.length > 0 ? `; still waiting for ${matched[0].url()}` : "";
            const skipped = passedOver.length > 0 ? `; passed over ${passedOver.join(", ")}` : "";
            finish(
              reject,
              new Error(`${what}: ${failed ? "no failed request" : "no answer"} within ${timeout / 1000} s${pending}${skipped}`),
            );
          }, timeout)
        : undefined;
    page.on("request", onRequest);
    page.once("close", onClose);
  });
  // A test that fails before it awaits the answer closes the page; that is no second failure.
  answer.catch(() => {});
  return answer;
}

/**
 * Starts watching for a text that shows only for a moment (a note before a sheet closes itself): the
 * returned wait resolves once an element matching the selector has held the text, even if it is gone by
 * then. Polling could miss so short a showing on a busy machine; the page's own observer cannot.
 */
export async function watchForText(page, selector, text) {
  const key = await page.evaluate(
    ([sel, want]) => {
      const id = `__seenText${Math.random().toString(36).slice(2)}`;
      window[id] = false;
      const check = () => {
        if ([...document.querySelectorAll(sel)].some((el) => el.textContent.includes(want))) {
          window[id] = true;
          observer.disconnect();
        }
      };
      const observer = new MutationObserver(check);
      observer.observe(document.documentElement, { subtree: true, childList: true, characterData: true });
      check();
      return id;
    },
    [selector, text],
  );
  return () => page.waitForFunction((id) => window[id] === true, key);
}

/**
 * Fails when the page is wider than the window or a control in the main area lies (partly) outside it.
 * Controls inside a sideways scroller (a wide table) count as reachable.
 */
export async function assertFitsWindow(page, what) {
  const problems = await page.evaluate(() => {
    const width = window.innerWidth;
    const out = [];
    const main = document.querySelector("main");
    if (document.documentElement.scrollWidth > width + 1) out.push(`page ${document.documentElement.scrollWidth} px wide`);
    if (main && main.scrollWidth > main.clientWidth + 1) out.push(`main ${main.scrollWidth} px wide in ${main.clientWidth}`);
    const inScroller = (el) => {
      for (let p = el.parentElement; p && p !== main; p = p.parentElement) {
        const x = getComputedStyle(p).overflowX;
        if (x === "auto" || x === "scroll") return true;
      }
      return false;
    };
    for (const el of (main ?? document.body).querySelectorAll("button, input, select, textarea, a[href]")) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0 || inScroller(el)) continue;
      if (r.left < -1 || r.right > width + 1) {
        const name = el.getAttribute("aria-label") || el.textContent?.trim().slice(0, 20) || el.tagName;
        out.push(`${name} at ${Math.round(r.left)}..${Math.round(r.right)}`);
      }
    }
    return out;
  });
  assertEqual(problems, [], `${what} at ${await page.evaluate(() => window.innerWidth)} px`);
}

export function assert(condition, message) {
  if (!condition) throw new Error(message);
}

export function assertEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

/**
 * Runs the tests on one server. TAVVIK_E2E_ONLY (a piece of a test name) runs only the tests whose name
 * holds it; tests that build on earlier ones' journal may then need those too.
 */
export async function runSuite(allTests) {
  const only = process.env.TAVVIK_E2E_ONLY;
  const tests = only ? allTests.filter(([name]) => name.includes(only)) : allTests;
  if (!existsSync(join(webDist, "index.html"))) {
    console.error(`no build at ${webDist}: run npm run build first`);
    console.log(`0 passed, ${tests.length} failed`);
    return 1;
  }
  let server;
  try {
    server = await startServer();
  } catch (err) {
    console.error(String(err.message || err));
    console.log(`0 passed, ${tests.length} failed`);
    return 1;
  }
  console.log(`e2e: tavvik-server at ${server.baseUrl}`);
  // The backup reminder would cover every screen once a test has made a pet: off unless a test wants it.
  await fetch(`${server.baseUrl}/api/v1/backup/reminder-config`, {
    method: "POST",
    headers: { Authorization: `Bearer ${server.token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ reminder_days: 0, disclaimer_accepted: true }),
  }).catch(() => {});
  let passed = 0;
  let failed = 0;
  try {
    for (const [name, fn] of tests) {
      let timer;
      const started = Date.now();
      const took = () => `(${((Date.now() - started) / 1000).toFixed(1)} s)`;
      try {
        await Promise.race([
          fn(server),
          new Promise((_, reject) => {
            timer = setTimeout(() => reject(new Error(`no result within ${TEST_LIMIT_MS / 1000} s`)), TEST_LIMIT_MS);
          }),
        ]);
        passed += 1;
        console.log(`ok   ${name} ${took()}`);
      } catch (err) {
        failed += 1;
        console.log(
          `FAIL ${name} ${took()}\n     ${String(err?.stack || err)
            .split("\n")
            .slice(0, 6)
            .join("\n     ")}`,
        );
      } finally {
        clearTimeout(timer);
      }
    }
  } finally {
    await closeBrowsers();
    await server.stop();
  }
  console.log(`${passed} passed, ${failed} failed`);
  return failed === 0 ? 0 : 1;
}
