// End-to-end tests of what floats over every screen: the onboarding tour and the update notice. The
// companion banner and disconnect notice are tested from a LAN link in lan.mjs.
import {
  actAsDesktop,
  api,
  assert,
  assertEqual,
  isApiCall,
  openBrowser,
  phoneTab,
  screenshot,
  showScheme,
  uploadPicture,
  waitForApi,
} from "./harness.mjs";
import { WRITE_FAILED, refuseWrite } from "./journal.mjs";
import { unnamedControls } from "./layout.mjs";

const localToday = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};

/** Whether the element has the focus. */
const focused = (locator) => locator.evaluate((el) => el === document.activeElement);

/**
 * Opens an overlay from its opener by keyboard and checks the layer: focus inside and kept there by Tab,
 * the page behind inert, the whole window dimmed up to its top edge; then Esc closes it and the focus is
 * back on the opener.
 */
async function checkOverlay(page, { name, opener, layer }) {
  await opener.waitFor();
  // The screen behind, with records and pictures in it, names all its controls too.
  assertEqual(await unnamedControls(page), [], `${name}: controls of the screen without a name`);
  await opener.focus();
  await page.keyboard.press("Enter");
  await layer.waitFor();
  await page.waitForFunction(() => document.querySelector("main")?.closest("[inert]") !== null);
  const inside = () => layer.evaluate((el) => el.contains(document.activeElement));
  assert(await inside(), `${name}: focus moves into the overlay`);
  for (let i = 0; i < 4; i++) {
    await page.keyboard.press("Tab");
    assert(await inside(), `${name}: focus stays inside after ${i + 1} Tab`);
  }
  // The top strip of the window belongs to the overlay, not to the header beneath.
  const topOfPage = await page.evaluate(() => {
    const el = document.elementFromPoint(window.innerWidth / 2, 4);
    return el === null || document.getElementById("root").contains(el);
  });
  assert(!topOfPage, `${name}: the top edge of the window is left to the page`);
  assertEqual(await unnamedControls(page), [], `${name}: controls without a name`);
  for (const scheme of ["light", "dark"]) {
    await showScheme(page, scheme);
    await screenshot(page, `overlay-${name.replace(/ /g, "-")}-390-${scheme}`);
  }
  await page.keyboard.press("Escape");
  await layer.waitFor({ state: "detached" });
  assert(await focused(opener), `${name}: focus is back on the opener`);
  assertEqual(await page.evaluate(() => document.querySelectorAll("[inert]").length), 0, `${name}: inert parts left`);
}

async function withBrowser(options, fn) {
  const browser = await openBrowser(options);
  try {
    return await fn(browser.page);
  } finally {
    await browser.close();
  }
}

const activeTab = (page) => page.locator("[data-active-tab]").getAttribute("data-active-tab");

/** The labels of the bottom bar's buttons that the element covers, even in part. */
function bottomBarUnder(locator) {
  return locator.evaluate((el) => {
    const n = el.getBoundingClientRect();
    return [...document.querySelectorAll('nav[aria-label="bottom"] button')]
      .filter((b) => {
        const r = b.getBoundingClientRect();
        return r.width > 0 && r.left < n.right && r.right > n.left && r.top < n.bottom && r.bottom > n.top;
      })
      .map((b) => b.textContent.trim());
  });
}

/** The body of the PATCH of a pet the page sends from now on, once answered. */
async function waitForPetPatch(page) {
  const reply = await waitForApi(page, { method: "PATCH", path: /^\/api\/v1\/pets\/[^/]+$/ });
  assertEqual(reply.status(), 200, "pet PATCH status");
  return JSON.parse(reply.request().postData() ?? "null");
}

/** Loads the page and waits for its update check to be answered. */
async function loadWithUpdateCheck(page, url) {
  const checked = waitForApi(page, { path: "/system/update-check" });
  await page.goto(url);
  assertEqual((await checked).status(), 200, "update check status");
}

export const overlayTests = (manifest) => [
  [
    "each full-screen overlay and sheet opens by keyboard, keeps the focus, covers the page and closes with Esc",
    async (server) => {
      const pet = await api(server, "POST", "/pets", { name: "浮層貓", species: "cat" });
      assertEqual(pet.status, 201, "fixture pet");
      const id = pet.body.id;
      const pic = (await uploadPicture(server)).url;
      const today = localToday();
      const fixtures = [
        await api(server, "POST", `/pets/${id}/symptoms`, {
          recorded_date: today,
          log_kind: "symptom",
          title: "嘔吐",
          attachment_urls: [pic],
        }),
        await api(server, "POST", "/diary", { pet_id: id, entry_date: today, photo_urls: [pic], tags: [] }),
        await api(server, "POST", `/pets/${id}/health-records`, {
          record_type: "vaccine",
          title: "三合一疫苗",
          recorded_at: today,
          attachment_urls: [pic],
        }),
        await api(server, "POST", "/documents", { pet_id: id, doc_type: "other", title: "檢查照片", file_url: pic }),
        await api(server, "POST", "/foods", {
          species: "cat",
          brand: "苔原",
          product_name: "浮層主食罐",
          food_type: "wet_main",
          moisture_pct: 78,
          protein_pct: 11,
        }),
      ];
      assertEqual(
        fixtures.map((f) => f.status),
        [201, 201, 201, 201, 201],
        "fixtures",
      );
      await withBrowser({ viewport: { width: 390, height: 844 } }, async (page) => {
        await page.goto(`${server.baseUrl}/?tab=dashboard&token=${server.token}`);
        const picker = page.locator('select[aria-label="目前檢視寵物"]:visible').first();
        await picker.selectOption(id);
        const bar = page.locator('nav[aria-label="bottom"]');

        await checkOverlay(page, {
          name: "more sheet",
          opener: bar.getByRole("button", { name: "更多" }),
          layer: page.locator('[data-testid="more-sheet"]'),
        });
        await checkOverlay(page, {
          name: "quick-log sheet",
          opener: page.locator('[data-testid="quick-log-button"]'),
          layer: page.locator('[data-testid="quick-log-sheet"]'),
        });

        // A phone sheet does not outlive a widened window, where it is hidden and would leave the page inert.
        await page.locator('[data-testid="quick-log-button"]').click();
        await page.locator('[data-testid="quick-log-sheet"]').waitFor();
        await page.setViewportSize({ width: 1280, height: 844 });
        await page.locator('[data-testid="quick-log-sheet"]').waitFor({ state: "detached" });
        assertEqual(await page.evaluate(() => document.querySelectorAll("[inert]").length), 0, "inert parts on a wide window");
        await page.setViewportSize({ width: 390, height: 844 });

        await phoneTab(page, "daily");
        const symptom = page.locator('[data-testid="symptom-row"]').filter({ hasText: "嘔吐" });
        await checkOverlay(page, {
          name: "symptom photo",
          opener: symptom.getByRole("button", { name: "附件預覽" }),
          layer: page.locator('[data-testid="image-lightbox"]'),
        });

        await phoneTab(page, "diary");
        await checkOverlay(page, {
          name: "diary lightbox",
          opener: page.locator('[data-testid="diary-tile"]').first(),
          layer: page.locator('[data-testid="image-lightbox"]'),
        });

        await phoneTab(page, "growth");
        await page.locator('[data-subtab="health"]').click();
        await checkOverlay(page, {
          name: "medical image preview",
          opener: page.locator('[data-testid="health-record"]').filter({ hasText: "三合一疫苗" }).getByRole("button", {
            name: "medical attachment",
          }),
          layer: page.locator('[data-testid="image-preview"]'),
        });
        await page.locator('[data-subtab="vault"]').click();
        await checkOverlay(page, {
          name: "document viewer",
          opener: page
            .locator('[data-testid="document-row"]')
            .filter({ hasText: "檢查照片" })
            .getByRole("button", { name: "檢視" }),
          layer: page.locator('[data-testid="document-viewer"]'),
        });

        await phoneTab(page, "diet-wiki");
        await checkOverlay(page, {
          name: "nutrition card",
          opener: page.locator('[data-testid="nutrition-chip"]').first(),
          layer: page.locator('[data-testid="nutrition-card"]'),
        });
      });
      await api(server, "DELETE", `/pets/${id}`);
      await api(server, "DELETE", `/foods/${fixtures[4].body.id}`);
    },
  ],
  [
    "the pet card's four controls have their own names, follow each other under Tab and answer Enter and Space",
    async (server) => {
      const pets = await Promise.all(
        ["鍵盤貓", "鍵盤狗"].map((name, i) => api(server, "POST", "/pets", { name, species: i ? "dog" : "cat" })),
      );
      assertEqual(
        pets.map((p) => p.status),
        [201, 201],
        "fixture pets",
      );
      try {
        await withBrowser({}, async (page) => {
          await page.goto(`${server.baseUrl}/?tab=pets&token=${server.token}`);
          const cardOf = (pet) => page.locator(`[data-testid="pet-card"][data-pet-id="${pet.body.id}"]`);
          const card = cardOf(pets[1]);
          const other = cardOf(pets[0]);
          await card.waitFor();
          const selected = (locator) => locator.and(page.locator('[data-selected="true"]'));
          // A click anywhere on a card, here on its grey box, selects its pet.
          await other.locator("dl").click();
          await selected(other).waitFor();

          // No control's name holds another's: a lookup by name finds the one control of each card.
          const cards = await page.locator('[data-testid="pet-card"]').count();
          for (const name of ["編輯檔案", "刪除"])
            assertEqual(await page.getByRole("button", { name }).count(), cards, `buttons named "${name}"`);
          assertEqual(await page.getByRole("button", { name: "鍵盤狗" }).count(), 1, 'buttons named "鍵盤狗"');

          // The select button is named by what it shows: the name, then the species line.
          const control = (name) => card.getByRole("button", { name: name === "鍵盤狗" ? /^鍵盤狗 / : name, exact: true });
          await control("鍵盤狗").focus();
          for (const name of ["編輯檔案", "彩虹橋歸檔", "刪除"]) {
            await page.keyboard.press("Tab");
            assert(await focused(control(name)), `Tab reaches "${name}" next`);
          }

          const editDialog = page.getByRole("dialog", { name: "編輯「鍵盤狗」" });
          const deleteDialog = page.locator('[data-testid="delete-pet-dialog"]');
          for (const key of ["Enter", " "]) {
            for (const [name, dialog] of [
              ["編輯檔案", editDialog],
              ["刪除", deleteDialog],
            ]) {
              await control(name).focus();
              await page.keyboard.press(key);
              await dialog.waitFor();
              await page.keyboard.press("Escape");
              await dialog.waitFor({ state: "detached" });
              assert(await focused(control(name)), `focus back on "${name}" after ${JSON.stringify(key)}`);
            }
            const archived = waitForPetPatch(page);
            await control("彩虹橋歸檔").focus();
            await page.keyboard.press(key);
            assertEqual(await archived, { status: "archived" }, `archive by ${JSON.stringify(key)}`);
            await control("恢復活躍狀態").waitFor();
            const restored = waitForPetPatch(page);
            await control("恢復活躍狀態").focus();
            await page.keyboard.press(key);
            assertEqual(await restored, { status: "active" }, `restore by ${JSON.stringify(key)}`);
            await control("彩虹橋歸檔").waitFor();
            // None of the three buttons selected the pet; its own control does.
            assertEqual(await card.getAttribute("data-selected"), "false", `selection after ${JSON.stringify(key)}`);
            await control("鍵盤狗").focus();
            await page.keyboard.press(key);
            await selected(card).waitFor();
            await other.locator("dl").click();
            await selected(other).waitFor();
          }

          // An archive the server could not make says why on the card, which keeps the pet active; a delete
          // says why inside its dialog, which stays for another try.
          const petPath = `/pets/${pets[1].body.id}`;
          await refuseWrite(page, "PATCH", petPath);
          const refusedArchive = waitForApi(page, { method: "PATCH", path: petPath });
          await control("彩虹橋歸檔").click();
          assertEqual((await refusedArchive).status(), 500, "refused archive");
          await card.getByRole("alert").filter({ hasText: WRITE_FAILED }).waitFor();
          await control("彩虹橋歸檔").waitFor();
          await control("刪除").click();
          await refuseWrite(page, "DELETE", petPath);
          const refusedDelete = waitForApi(page, { method: "DELETE", path: petPath });
          await deleteDialog.getByRole("button", { name: "確定刪除" }).click();
          assertEqual((await refusedDelete).status(), 500, "refused delete");
          await deleteDialog.getByRole("alert").filter({ hasText: WRITE_FAILED }).waitFor();
          await screenshot(page, "pets-delete-refused-zh-TW-light");
          await page.keyboard.press("Escape");
          await deleteDialog.waitFor({ state: "detached" });
        });
      } finally {
        for (const p of pets) await api(server, "DELETE", `/pets/${p.body.id}`);
      }
    },
  ],
  [
    "on a first run with an update available the notice waits for the tour, whose buttons stay clickable",
    async (server) => {
      try {
        manifest.set({ latest_version: "9.2.0", download_url: "https://example.com/download" });
        await withBrowser({ tourDone: false, viewport: { width: 1280, height: 800 } }, async (page) => {
          await actAsDesktop(page, server);
          const checked = waitForApi(page, { path: "/system/update-check" });
          await page.goto(`${server.baseUrl}/?tab=dashboard`);
          const tour = page.getByRole("dialog", { name: "新手教學導覽" });
          await tour.getByText("新手教學 1 / 5").waitFor();
          await tour.getByRole("button", { name: "下一步" }).click();
          await tour.getByText("新手教學 2 / 5").waitFor();
          await page.setViewportSize({ width: 390, height: 844 });
          for (const scheme of ["light", "dark"]) {
            await showScheme(page, scheme);
            await screenshot(page, `tour-with-update-390-${scheme}`);
          }
          // Playwright's click fails when another element would take it.
          for (const step of [3, 4, 5]) {
            await tour.getByRole("button", { name: "下一步" }).click();
            await tour.getByText(`新手教學 ${step} / 5`).waitFor();
          }
          const notice = page.locator('[data-testid="update-notice"]');
          assertEqual(await notice.count(), 0, "update notices while the tour is open");
          assertEqual(
            await page.locator('[data-testid="backup-reminder"]').count(),
            0,
            "backup reminders while the tour is open",
          );
          await tour.getByRole("button", { name: "開始使用" }).click();
          await tour.waitFor({ state: "detached" });
          assertEqual((await checked).status(), 200, "update check status");
          await notice.getByText("發現新版本 v9.2.0").waitFor();
          // On a phone the card stands above the bottom bar, whose buttons stay in sight and clickable.
          assertEqual(await bottomBarUnder(notice), [], "bottom bar buttons under the update notice");
          await page.locator('nav[aria-label="bottom"] [data-tab="daily"]').click();
          await page.locator('[data-active-tab="daily"]').waitFor();
          for (const scheme of ["light", "dark"]) {
            await showScheme(page, scheme);
            await screenshot(page, `update-after-tour-390-${scheme}`);
          }
          await page.setViewportSize({ width: 1280, height: 800 });
          const box = await notice.boundingBox();
          assertEqual(
            [Math.round(1280 - box.x - box.width), Math.round(800 - box.y - box.height)],
            [16, 16],
            "notice's distance from the right and bottom edges of a wide window",
          );
        });
      } finally {
        manifest.set(null);
      }
    },
  ],
  [
    "the tour runs once, leaves keys typed into a field alone, and stays closed after a reload",
    async (server) =>
      withBrowser({ tourDone: false }, async (page) => {
        await page.goto(`${server.baseUrl}/?tab=settings&token=${server.token}`);
        const tour = page.getByRole("dialog", { name: "新手教學導覽" });
        await tour.getByText("新手教學 1 / 5").waitFor();
        // The first step shows its tab.
        await page.locator('[data-active-tab="dashboard"]').waitFor();
        await screenshot(page, "tour-step-1-zh-TW-light");

        await page.keyboard.press("ArrowRight");
        await tour.getByText("目前頁面：寵物檔案").waitFor();
        assertEqual(await activeTab(page), "pets", "tab of step 2");
        await page.keyboard.press("ArrowLeft");
        await tour.getByText("新手教學 1 / 5").waitFor();

        await tour.getByRole("button", { name: "前往第 5 步：設定與備份" }).click();
        await tour.getByRole("button", { name: "開始使用" }).waitFor();
        await page.locator('[data-active-tab="settings"]').waitFor();
        // Keys typed into a field belong to the field.
        await page.locator('[data-testid="locale-select"]').focus();
        await page.keyboard.press("ArrowLeft");
        await page.keyboard.press("Escape");
        assertEqual(await tour.getAttribute("data-step"), "5", "step after keys in the select");

        await tour.getByRole("button", { name: "開始使用" }).click();
        await tour.waitFor({ state: "detached" });
        assertEqual(await activeTab(page), "dashboard", "tab after finishing");
        assertEqual(await page.evaluate(() => localStorage.getItem("fernwhist_onboarding_done_v1")), "1", "done key");

        // The address still names the settings tab; without the tour nothing moves the frame from it.
        await page.reload();
        await page.locator('[data-active-tab="settings"]').waitFor();
        // Whether the tour opens is known before the first drawing: it would be drawn with the frame.
        assertEqual(await page.locator('[data-testid="onboarding-tour"]').count(), 0, "tours after a reload");
        // The "?" button opens it again at step 1.
        await page.locator("aside").getByRole("button", { name: "重新開始新手教學" }).click();
        await tour.getByText("新手教學 1 / 5").waitFor();
        await page.keyboard.press("Escape");
        await tour.waitFor({ state: "detached" });
      }),
  ],
  [
    "the update notice shows a newer version with text notes, opens only web links and remembers a skip",
    async (server) => {
      try {
        manifest.set({
          latest_version: "9.0.0",
          published_at: "2026-12-01",
          release_notes: "<b>修正</b> 體重表\n第二行",
          download_url: "javascript:alert(1)",
        });
        await withBrowser({}, async (page) => {
          await actAsDesktop(page, server);
          await loadWithUpdateCheck(page, `${server.baseUrl}/?tab=settings`);
          const notice = page.locator('[data-testid="update-notice"]');
          await notice.getByText("發現新版本 v9.0.0").waitFor();
          await notice.getByText("目前版本 v1.0.0 · 2026-12-01").waitFor();
          const notes = notice.locator('[data-testid="release-notes"]');
          assertEqual(await notes.textContent(), "<b>修正</b> 體重表\n第二行", "release notes as text");
          assertEqual(await notes.locator("b").count(), 0, "elements made from the notes");
          assertEqual(await page.locator('[data-testid="companion-banner"]').count(), 0, "banners on the desktop");
          await screenshot(page, "update-notice-zh-TW-light");

          // A link outside the opener's allow-list opens nothing.
          await notice.getByRole("button", { name: "前往下載" }).click();
          await notice.waitFor({ state: "detached" });
          const opened = () =>
            page.evaluate(() => window.__bridgeCalls.filter(([c]) => c === "open_external_url").map(([, a]) => a.url));
          assertEqual(await opened(), [], "links opened for a javascript: address");

          manifest.set({ latest_version: "9.0.0", download_url: "https://example.com/download" });
          await loadWithUpdateCheck(page, `${server.baseUrl}/?tab=settings`);
          await notice.getByRole("button", { name: "前往下載" }).click();
          await page.waitForFunction(() => window.__bridgeCalls.some(([c]) => c === "open_external_url"));
          assertEqual(await opened(), ["https://example.com/download"], "links opened");

          await loadWithUpdateCheck(page, `${server.baseUrl}/?tab=settings`);
          await notice.getByText("略過此版本").click();
          await notice.waitFor({ state: "detached" });
          await loadWithUpdateCheck(page, `${server.baseUrl}/?tab=settings`);
          await page.waitForTimeout(300);
          assertEqual(await notice.count(), 0, "notices for a skipped version");

          manifest.set({ latest_version: "9.1.0" });
          await loadWithUpdateCheck(page, `${server.baseUrl}/?tab=settings`);
          await notice.getByText("發現新版本 v9.1.0").waitFor();
        });

        // A companion page never asks, also while its connection is still being resolved.
        await withBrowser({}, async (page) => {
          const asked = [];
          page.on("request", (r) => isApiCall(r, { path: "/system/update-check" }) && asked.push(r.url()));
          const settings = waitForApi(page, { path: "/settings" });
          await page.goto(`${server.baseUrl}/?tab=settings&token=${server.token}`);
          await settings;
          await page.locator('[data-testid="companion-banner"]').waitFor();
          await page.waitForTimeout(500);
          assertEqual(asked, [], "update checks from a companion page");
          assert((await page.locator('[data-testid="update-notice"]').count()) === 0, "no notice in companion mode");
        });
      } finally {
        manifest.set(null);
      }
    },
  ],
];
