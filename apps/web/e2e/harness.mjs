// A small runner for the end-to-end tests: starts tavvik-server on a temporary data directory serving the
// built front end, gives every test a fresh browser profile, and closes with "N passed, M failed".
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

export function startServer() {
  return new Promise((resolvePromise, reject) => {
    const dataDir = mkdtempSync(join(tmpdir(), "tavvik-e2e-data-"));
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
      rmSync(dataDir, { recursive: true, force: true });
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
          rmSync(dataDir, { recursive: true, force: true });
        },
      });
    });
  });
}

/** A fresh browser profile: nothing remembered from another test. */
export async function openBrowser({ viewport = { width: 1280, height: 800 }, colorScheme = "light" } = {}) {
  const profile = mkdtempSync(join(tmpdir(), "tavvik-e2e-profile-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport,
    colorScheme,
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
  const page = context.pages()[0] ?? (await context.newPage());
  return {
    context,
    page,
    async close() {
      await context.close().catch(() => {});
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export async function screenshot(page, name) {
  mkdirSync(screenshotDir, { recursive: true });
  await page.screenshot({ path: join(screenshotDir, `${name}.png`) });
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
  let passed = 0;
  let failed = 0;
  try {
    for (const [name, fn] of tests) {
      let timer;
      try {
        await Promise.race([
          fn(server),
          new Promise((_, reject) => {
            timer = setTimeout(() => reject(new Error(`no result within ${TEST_LIMIT_MS / 1000} s`)), TEST_LIMIT_MS);
          }),
        ]);
        passed += 1;
        console.log(`ok   ${name}`);
      } catch (err) {
        failed += 1;
        console.log(
          `FAIL ${name}\n     ${String(err?.stack || err)
            .split("\n")
            .slice(0, 6)
            .join("\n     ")}`,
        );
      } finally {
        clearTimeout(timer);
      }
    }
  } finally {
    await server.stop();
  }
  console.log(`${passed} passed, ${failed} failed`);
  return failed === 0 ? 0 : 1;
}
