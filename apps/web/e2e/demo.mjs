// End-to-end tests of the demo sandbox: the built front end served as plain files, with no core at all.
// Any request to /api/ would mean the sandbox let a call through to the network.
import { createReadStream, existsSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize } from "node:path";
import { assert, assertEqual, closeBrowsers, openBrowser, screenshot, webDist } from "./harness.mjs";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".webmanifest": "application/manifest+json",
};

function startStaticServer() {
  const apiRequests = [];
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    if (path.startsWith("/api/")) {
      // A page opened without the demo looks for a real server, also while it closes: not the sandbox's call.
      if (!(req.headers.referer ?? "").includes("demo=yes")) apiRequests.push(`${req.method} ${path}`);
      res.writeHead(599).end();
      return;
    }
    let file = normalize(join(webDist, path));
    if (!file.startsWith(webDist) || !existsSync(file) || statSync(file).isDirectory()) file = join(webDist, "index.html");
    res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      resolve({ url: `http://127.0.0.1:${server.address().port}`, apiRequests, close: () => server.close() });
    });
  });
}

// A fixed day, so the sample journal (built from "today") is the same on every run.
const FIXED_NOW = new Date("2026-06-15T10:00:00+08:00");

async function openDemo(site, query, options = {}) {
  const browser = await openBrowser(options);
  await browser.page.clock.setFixedTime(FIXED_NOW);
  await browser.page.goto(`${site.url}/?${query}`);
  return browser;
}

/** The tour opens at every load in the demo; close it. */
async function skipTour(page) {
  await page.getByText("跳過教學").first().click();
}

const tests = [
  [
    "turns on only for demo=1 or demo=true",
    async (site) => {
      // Without the demo the page looks for a real server (the static server leaves those calls out); only the
      // demo pages must stay off /api/.
      for (const [query, on] of [
        ["demo=yes", false],
        ["demo=1", true],
        ["demo=true", true],
      ]) {
        const browser = await openDemo(site, query);
        try {
          // The banner is drawn with the frame, or never.
          await browser.page.locator("[data-locale]").waitFor();
          const banner = await browser.page.locator('[data-testid="demo-banner"]').count();
          assertEqual(banner > 0, on, `demo banner for ${query}`);
        } finally {
          await browser.close();
        }
      }
    },
  ],
  [
    "shows the sample journal, and the reset brings a deleted pet back",
    async (site) => {
      const browser = await openDemo(site, "demo=1&tab=pets");
      const { page } = browser;
      try {
        await skipTour(page);
        // The tour walks through the tabs; skipping it leaves whichever it showed.
        await page.locator('aside [data-tab="pets"]').click();
        const cards = page.locator('[data-testid="pet-card"]');
        await cards.first().waitFor();
        assertEqual(await cards.count(), 10, "sample pets");
        await screenshot(page, "demo-pets");
        const dog = cards.filter({ hasText: "豆豆" });
        await dog.getByRole("button", { name: /刪除/ }).click();
        const dialog = page.getByRole("alertdialog");
        await dialog.waitFor();
        await dialog.getByRole("button", { name: "確定刪除" }).click();
        await page.waitForFunction(() => document.querySelectorAll('[data-testid="pet-card"]').length === 9);
        await page.locator('[data-testid="demo-reset"]').click();
        await page.waitForFunction(() => document.querySelectorAll('[data-testid="pet-card"]').length === 10);
      } finally {
        await browser.close();
      }
    },
  ],
  [
    "opens on the fixed day with the cat's homecoming tomorrow and a fixed weight alert that fires",
    async (site) => {
      const browser = await openDemo(site, "demo=1");
      const { page } = browser;
      try {
        await skipTour(page);
        await page.getByText("明天是 麻糬 到家滿 3 週年紀念日").first().waitFor();
        await screenshot(page, "demo-dashboard");
        await page.locator('aside [data-tab="growth"]').click();
        await page.locator('[data-testid="weight-input"]').fill("6");
        await page.locator('[data-testid="weight-form"] button[type="submit"]').click();
        await page.getByText("麻糬體重超過 5.5 公斤，請調整飲食").first().waitFor();
      } finally {
        await browser.close();
      }
    },
  ],
  [
    "shows the sample and uploaded documents from their data: and blob: addresses, with the download",
    async (site) => {
      const browser = await openDemo(site, "demo=1");
      const { page } = browser;
      try {
        await skipTour(page);
        await page.locator('aside [data-tab="growth"]').click();
        await page.locator('[data-subtab="vault"]').click();
        const rows = page.locator('[data-testid="document-row"]');
        const viewer = page.locator('[data-testid="document-viewer"]');
        await rows.filter({ hasText: "疫苗接種證明" }).getByRole("button", { name: "檢視" }).click();
        const picture = viewer.locator("img");
        await picture.waitFor();
        assert((await picture.getAttribute("src")).startsWith("data:image/svg+xml"), "the sample shows as a picture");
        assertEqual(await viewer.locator('[data-testid="document-address"]').count(), 0, "no address as text");
        await page.waitForFunction(() => document.querySelector('[data-testid="document-viewer"] img')?.naturalWidth > 0);
        await screenshot(page, "demo-document-viewer-1280-light");
        const saved = page.waitForEvent("download");
        await viewer.getByRole("button", { name: "另存下載" }).click();
        assertEqual((await saved).suggestedFilename(), "疫苗接種證明.svg", "download name of the sample");
        await viewer.getByRole("button", { name: "關閉" }).click();

        // An uploaded PDF lives at an object address, which says nothing of its type: it still opens as a PDF.
        const folder = page.locator('[data-testid="document-folder"]');
        await folder.getByLabel("文件標題").fill("上傳的保單");
        await page.locator('[data-testid="document-file"]').setInputFiles({
          name: "policy.pdf",
          mimeType: "application/pdf",
          buffer: Buffer.from("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n"),
        });
        await folder.getByRole("button", { name: "已附檔（點擊更換）" }).waitFor();
        await folder.getByRole("button", { name: "歸檔保存" }).click();
        await rows.filter({ hasText: "上傳的保單" }).getByRole("button", { name: "檢視" }).click();
        const frame = viewer.locator("iframe");
        await frame.waitFor();
        assert((await frame.getAttribute("src")).startsWith("blob:"), "the upload shows in a frame");
        const again = page.waitForEvent("download");
        await viewer.getByRole("button", { name: "另存下載" }).click();
        assertEqual((await again).suggestedFilename(), "上傳的保單.pdf", "download name of the upload");
        await page.setViewportSize({ width: 390, height: 844 });
        await page.emulateMedia({ colorScheme: "dark" });
        await screenshot(page, "demo-document-viewer-390-dark");
      } finally {
        await browser.close();
      }
    },
  ],
  [
    "shows an uploaded photo from a blob: address and the sandbox's runtime facts",
    async (site) => {
      const browser = await openDemo(site, "demo=1&tab=pets");
      const { page } = browser;
      try {
        await skipTour(page);
        await page.locator('aside [data-tab="pets"]').click();
        await page.locator('[data-testid="add-pet"]').click();
        const png = Buffer.from(
          "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
          "base64",
        );
        await page.locator('[data-testid="avatar-input"]').setInputFiles({ name: "a.png", mimeType: "image/png", buffer: png });
        const preview = page.locator('[data-testid="avatar-preview"]');
        await preview.waitFor();
        const src = await preview.getAttribute("src");
        assert(src?.startsWith("blob:") || src?.startsWith("data:"), `preview address ${src}`);
        await page.keyboard.press("Escape");
        await page.locator('aside [data-tab="settings"]').click();
        await page.getByText("瀏覽器記憶體（線上體驗模式，重整後自動還原）").first().waitFor();
        await page.getByText("1.0.0-demo").first().waitFor();
        await screenshot(page, "demo-settings");
      } finally {
        await browser.close();
      }
    },
  ],
];

async function main() {
  if (!existsSync(join(webDist, "index.html"))) {
    console.error(`no build at ${webDist}: run npm run build first`);
    console.log(`0 passed, ${tests.length} failed`);
    return 1;
  }
  const site = await startStaticServer();
  let passed = 0;
  let failed = 0;
  try {
    for (const [name, fn] of tests) {
      try {
        await fn(site);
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
      }
    }
    if (site.apiRequests.length > 0) {
      failed += 1;
      console.log(`FAIL no request reaches /api/\n     ${site.apiRequests.join("\n     ")}`);
    } else {
      passed += 1;
      console.log("ok   no request reaches /api/");
    }
  } finally {
    await closeBrowsers();
    site.close();
  }
  console.log(`${passed} passed, ${failed} failed`);
  return failed === 0 ? 0 : 1;
}

process.exitCode = await main();
