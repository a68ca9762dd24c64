// End-to-end tests of the month calendar and the photo diary.
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { api, assert, assertEqual, assertFitsWindow, screenshot, showScheme, waitForApi } from "./harness.mjs";
import {
  UPLOAD_NO_ROOM,
  WRITE_FAILED,
  eachLook,
  localDate,
  localDateIn,
  photoPng,
  refuseUpload,
  refuseWrite,
  requestBody,
  withPage,
} from "./journal.mjs";

const pad = (n) => String(n).padStart(2, "0");

/** The local month `offset` months from now, as YYYY-MM. */
function localMonthIn(offset) {
  const d = new Date();
  d.setDate(1);
  d.setMonth(d.getMonth() + offset);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}`;
}

async function seedSymptom(server, petId, date) {
  const res = await api(server, "POST", `/pets/${petId}/symptoms`, {
    recorded_date: date,
    log_kind: "symptom",
    title: "軟便",
    severity: 2,
  });
  if (res.status === 201) return;
  // A server without the symptom log yet: the row goes straight into its table.
  const now = new Date().toISOString();
  execFileSync("sqlite3", [
    join(server.dataDir, "tavvik.db"),
    `INSERT INTO vital_symptom_logs (id, pet_id, recorded_date, log_kind, title, severity, created_at, updated_at)
     VALUES ('SYMPTOM${Date.now()}', '${petId}', '${date}', 'symptom', '軟便', 2, '${now}', '${now}')`,
  ]);
}

const cell = (page, date) => page.locator(`[data-testid="calendar-cell"][data-date="${date}"]`);
const entryCard = (page, text) => page.locator('[data-testid="diary-entry"]').filter({ hasText: text });

export const calendarDiaryTests = [
  [
    "calendar: a month holding an event of each source shows its dots and lists them by day",
    async (server) => {
      const month = localMonthIn(1);
      const [, mm] = month.split("-");
      const day = `${month}-07`;
      const pet = (
        await api(server, "POST", "/pets", {
          name: "糖糖",
          species: "dog",
          birth_date: `2019-${mm}-07`,
          adoption_date: `2020-${mm}-07`,
        })
      ).body;
      const seeds = [
        api(server, "POST", `/pets/${pet.id}/health-records`, {
          record_type: "vaccine",
          title: "狂犬病疫苗",
          recorded_at: day,
          clinic_name: "苔原動物醫院",
        }),
        api(server, "POST", "/schedules", {
          pet_id: pet.id,
          title: "糖糖驅蟲",
          category: "deworming",
          interval_days: 30,
          next_due_date: day,
        }),
        api(server, "POST", "/diary", { pet_id: pet.id, entry_date: day, caption: "糖糖生日快樂", photo_urls: [] }),
        api(server, "POST", "/expenses", {
          pet_id: pet.id,
          expense_date: day,
          category: "treats",
          item_name: "生日蛋糕",
          currency: "TWD",
          original_amount_minor: 45000,
        }),
        api(server, "POST", "/expenses", {
          expense_date: `${month}-15`,
          category: "litter",
          item_name: "全家貓砂",
          original_amount_minor: 39900,
        }),
      ];
      for (const res of await Promise.all(seeds)) assertEqual(res.status, 201, "seeded record");
      await seedSymptom(server, pet.id, day);

      await withPage(async (page) => {
        await page.goto(`${server.baseUrl}/?tab=calendar&token=${server.token}`);
        await page.locator('[data-testid="calendar-screen"]').waitFor();
        // The month shown first may still be loading: only the next month's call is this click's.
        const monthCall = waitForApi(page, { path: "/calendar", query: { month } });
        await page.locator('[data-testid="calendar-next"]').click();
        const reply = await monthCall;
        assertEqual(new URL(reply.url()).search, `?month=${month}`, "month query without a pet");
        // Moving to a month chooses its first day.
        await page.getByText(`${month}-01 當日行程與紀錄（0 筆）`).waitFor();
        await page.getByText("這一天沒有紀錄或待辦行程。").waitFor();

        // Two anniversaries, a health record, a schedule, a symptom, a diary entry and an expense.
        const dots = cell(page, day).locator("[data-type]");
        await dots.first().waitFor();
        assertEqual(await dots.count(), 4, "dots drawn in the cell");
        await cell(page, day).getByText("+3").waitFor();
        await cell(page, day).click();
        await page.getByText(`${day} 當日行程與紀錄（7 筆）`).waitFor();
        const types = await page.locator('[data-testid="day-event"]').evaluateAll((els) => els.map((el) => el.dataset.type));
        assertEqual(
          [...types].sort(),
          ["birthday", "birthday", "diary", "expense", "health", "schedule", "symptom"],
          "one event of each source",
        );
        const list = page.locator('[data-testid="day-events"]');
        for (const text of [
          "🎂 糖糖 生日紀念日",
          "狂犬病疫苗",
          "糖糖驅蟲",
          "軟便",
          "糖糖生日快樂",
          "生日蛋糕",
          "TWD 450",
          "生理 / 症狀",
        ]) {
          await list.getByText(text, { exact: false }).first().waitFor();
        }
        await cell(page, `${month}-15`).locator("[data-type]").first().waitFor();

        // A chosen pet narrows the month and drops household rows.
        const petCall = waitForApi(page, { path: "/calendar", query: { month, pet_id: pet.id } });
        await page.locator('[data-testid="calendar-pet"]').selectOption(pet.id);
        assertEqual((await petCall).status(), 200, "month of the chosen pet");
        await cell(page, `${month}-15`).locator("[data-type]").first().waitFor({ state: "detached" });
        await page.getByText(`${day} 當日行程與紀錄（7 筆）`).waitFor();

        // The jump input moves to another month only with a whole date.
        await page.getByLabel("快速跳轉日期").fill(localDate(new Date()));
        await page.getByText(`${localDateIn(0)} 當日行程與紀錄`).waitFor();
        assertEqual(await page.getByLabel("選擇月份").inputValue(), localMonthIn(0).slice(5), "month of the jumped-to day");

        // Stepping back past the year select's eleven years: the select still shows the month's year.
        const oldest = new Date().getFullYear() - 5;
        await page.getByLabel("快速跳轉日期").fill(`${oldest}-01-15`);
        await page.getByText(`${oldest}-01-15 當日行程與紀錄`).waitFor();
        await page.locator('[data-testid="calendar-prev"]').click();
        await page.getByText(`${oldest - 1}-12-01 當日行程與紀錄`).waitFor();
        assertEqual(
          [await page.getByLabel("選擇年份").inputValue(), await page.getByLabel("選擇月份").inputValue()],
          [String(oldest - 1), "12"],
          "year and month shown six years back",
        );
      });
    },
  ],
  [
    "calendar: shows the month at desktop and phone width, light and dark",
    async (server) =>
      withPage(async (page) => {
        const day = `${localMonthIn(1)}-07`;
        await page.goto(`${server.baseUrl}/?tab=calendar&token=${server.token}`);
        await page.locator('[data-testid="calendar-next"]').click();
        await cell(page, day).click();
        await eachLook(page, async (look) => {
          await page.getByText(`${day} 當日行程與紀錄（7 筆）`).waitFor();
          await screenshot(page, `calendar-${look}`);
        });
      }),
  ],
  [
    "diary: adds an entry with two photos, finds it by search, edits it and deletes it",
    async (server) =>
      withPage(async (page) => {
        const pet = (await api(server, "POST", "/pets", { name: "球球", species: "rabbit" })).body;
        await page.goto(`${server.baseUrl}/?tab=diary&token=${server.token}`);
        await page.locator('[data-testid="diary-screen"]').waitFor();
        const form = page.locator('[data-testid="diary-form"]');
        assert(await form.locator('[data-testid="diary-submit"]').isDisabled(), "nothing to save yet");

        // The second photo of a choice refused for a full disk: none joins the entry, the form says why and
        // keeps what was typed.
        await form.locator('[data-testid="diary-caption"]').fill("河濱公園");
        await refuseUpload(page, 2);
        await form.locator('[data-testid="diary-file"]').setInputFiles([
          { name: "park-1.png", mimeType: "image/png", buffer: await photoPng(page, 150) },
          { name: "park-2.png", mimeType: "image/png", buffer: await photoPng(page, 30) },
        ]);
        const refusal = form.getByRole("alert").filter({ hasText: UPLOAD_NO_ROOM });
        await refusal.waitFor();
        await screenshot(page, "diary-upload-refused");
        assertEqual(await form.locator('[data-testid="diary-previews"] img').count(), 0, "photos after a refusal");
        assertEqual(await form.locator('[data-testid="diary-caption"]').inputValue(), "河濱公園", "caption after a refusal");

        const uploads = [];
        page.on("response", (r) => {
          if (r.request().method() === "POST" && r.url().endsWith("/api/v1/uploads")) uploads.push(r.status());
        });
        const secondUpload = page.waitForResponse((r) => r.url().endsWith("/api/v1/uploads") && uploads.length === 2);
        await form.locator('[data-testid="diary-file"]').setInputFiles([
          { name: "park-1.png", mimeType: "image/png", buffer: await photoPng(page, 150) },
          { name: "park-2.png", mimeType: "image/png", buffer: await photoPng(page, 30) },
        ]);
        await secondUpload;
        await form.locator('[data-testid="diary-previews"] img').nth(1).waitFor();
        assertEqual(uploads, [201, 201], "both photos uploaded");
        assertEqual(await refusal.count(), 0, "the refusal once the photos are stored");

        await form.locator('[data-testid="diary-pet"]').selectOption(pet.id);
        await form.locator('[data-testid="diary-caption"]').fill("  第一次去河濱公園散步 ");
        await form.locator('[data-testid="diary-tags"]').fill("散步，公園  戶外");
        const post = waitForApi(page, { method: "POST", path: "/diary", body: { caption: "第一次去河濱公園散步" } });
        await form.locator('[data-testid="diary-submit"]').click();
        const created = await post;
        assertEqual(created.status(), 201, "diary create");
        const body = requestBody(created);
        assertEqual(
          [body.pet_id, body.entry_date, body.caption, body.tags, body.photo_urls.length],
          [pet.id, localDateIn(0), "第一次去河濱公園散步", ["散步", "公園", "戶外"], 2],
          "diary body",
        );
        const entryId = (await created.json()).id;
        const card = page.locator(`[data-entry-id="${entryId}"]`);
        await card.getByText("#公園").waitFor();
        await card.getByText("球球").waitFor();
        assertEqual(await card.locator('[data-testid="diary-tile"]').count(), 2, "two tiles");
        await page.waitForFunction(
          (id) => [...document.querySelectorAll(`[data-entry-id="${id}"] img`)].every((img) => img.naturalWidth > 0),
          entryId,
        );
        const src = await card.locator("img").first().getAttribute("src");
        assert(
          // Same origin here: the media helper's base address is empty.
          /^\/api\/v1\/files\/[^?]+\?token=/.test(src) && src.endsWith(`token=${server.token}`),
          `photo address ${src}`,
        );
        assertEqual(await form.locator('[data-testid="diary-caption"]').inputValue(), "", "form reset after saving");

        await card.locator('[data-testid="diary-tile"]').first().click();
        await page.getByAltText("diary full").waitFor();
        await page.locator('[data-testid="image-lightbox"]').click();
        await page.locator('[data-testid="image-lightbox"]').waitFor({ state: "detached" });

        // Each search starts from an empty list, so the card found is that search's, not the one before.
        const searchBox = page.locator('[data-testid="diary-search"]');
        const findsCard = async (text) => {
          await searchBox.fill("沒有這篇");
          await page.getByText("目前尚無相片日記，上傳第一張寵物美照開始記錄吧！").waitFor();
          await searchBox.fill(text);
          await card.waitFor();
        };
        // The trimmed search goes to the server; the key is the text as typed.
        const searched = waitForApi(page, { path: "/diary", query: { q: "河濱" } });
        await findsCard(" 河濱 ");
        assertEqual((await searched).status(), 200, "search status");
        await findsCard("戶外");
        await findsCard("");

        await card.locator('[data-testid="diary-edit"]').click();
        await form.getByText("正在編輯相片日記").waitFor();
        assertEqual(await form.locator('[data-testid="diary-tags"]').inputValue(), "散步, 公園, 戶外", "tags loaded");
        await form.locator('[data-testid="diary-pet"]').selectOption("");
        await form.locator('[data-testid="diary-caption"]').fill("河濱公園散步，全家一起");
        await form.getByRole("button", { name: "移除此照片" }).first().click();
        // An edit the server could not store: the form says why and stays as it was, still editing.
        await refuseWrite(page, "PATCH", `/diary/${entryId}`);
        const refusedEdit = waitForApi(page, { method: "PATCH", path: `/diary/${entryId}` });
        await form.getByRole("button", { name: "儲存變更" }).click();
        assertEqual((await refusedEdit).status(), 500, "refused edit");
        const editRefusal = form.getByRole("alert").filter({ hasText: WRITE_FAILED });
        await editRefusal.waitFor();
        await screenshot(page, "diary-save-refused");
        assertEqual(
          [
            await form.locator('[data-testid="diary-caption"]').inputValue(),
            await form.locator('[data-testid="diary-previews"] img').count(),
            await form.getByText("正在編輯相片日記").count(),
          ],
          ["河濱公園散步，全家一起", 1, 1],
          "the edit after a refusal",
        );
        const patch = waitForApi(page, { method: "PATCH", path: `/diary/${entryId}` });
        await form.getByRole("button", { name: "儲存變更" }).click();
        const edited = await patch;
        assertEqual(edited.status(), 200, "diary edit");
        const editBody = requestBody(edited);
        assertEqual(
          [editBody.pet_id, editBody.caption, editBody.photo_urls.length],
          [null, "河濱公園散步，全家一起", 1],
          "edit body",
        );
        await card.getByText("河濱公園散步，全家一起").waitFor();
        assertEqual(await card.locator('[data-testid="diary-tile"]').count(), 1, "one tile after the edit");
        assertEqual(await card.getByText("球球").count(), 0, "a household entry has no pet pill");
        await form.getByRole("button", { name: "發佈日記" }).waitFor();
        assertEqual(await editRefusal.count(), 0, "the refusal once the edit is stored");

        // A delete the server could not make leaves the entry, with the reason on its card.
        await refuseWrite(page, "DELETE", `/diary/${entryId}`);
        const refusedDelete = waitForApi(page, { method: "DELETE", path: `/diary/${entryId}` });
        await card.locator('[data-testid="diary-delete"]').click();
        assertEqual((await refusedDelete).status(), 500, "refused delete");
        await card.getByRole("alert").filter({ hasText: WRITE_FAILED }).waitFor();
        const remove = waitForApi(page, { method: "DELETE", path: `/diary/${entryId}` });
        await card.locator('[data-testid="diary-delete"]').click();
        assertEqual((await remove).status(), 204, "diary delete");
        await card.waitFor({ state: "detached" });
        const calendar = (await api(server, "GET", `/calendar?month=${localMonthIn(0)}`)).body;
        assert(!calendar.some((e) => e.id === entryId), "the deleted entry left the calendar");
      }),
  ],
  [
    "diary: shows its timeline at desktop and phone width, light and dark",
    async (server) => {
      await withPage(async (page) => {
        await page.goto(`${server.baseUrl}/?tab=diary&token=${server.token}`);
        const form = page.locator('[data-testid="diary-form"]');
        const upload = waitForApi(page, { method: "POST", path: "/uploads" });
        await form
          .locator('[data-testid="diary-file"]')
          .setInputFiles({ name: "nap.png", mimeType: "image/png", buffer: await photoPng(page, 210) });
        await upload;
        await form.locator('[data-testid="diary-caption"]').fill("午睡的糖糖\n睡到打呼");
        await form.locator('[data-testid="diary-tags"]').fill("午睡");
        const post = waitForApi(page, { method: "POST", path: "/diary", body: { caption: "午睡的糖糖\n睡到打呼" } });
        await form.locator('[data-testid="diary-submit"]').click();
        assertEqual((await post).status(), 201, "diary create");
        await entryCard(page, "午睡的糖糖").waitFor();
      });
      await withPage(async (page) => {
        await page.goto(`${server.baseUrl}/?tab=diary&token=${server.token}`);
        await eachLook(page, async (look) => {
          await entryCard(page, "午睡的糖糖").waitFor();
          await page.waitForFunction(() =>
            [...document.querySelectorAll('[data-testid="diary-entry"] img')].every((img) => img.naturalWidth > 0),
          );
          await screenshot(page, `diary-${look}`);
        });
      });
    },
  ],
  [
    "diary: a pet's name of 201 unbroken letters keeps an entry's buttons inside its card and the pet filter inside the screen at 390 px, with the whole name on hover",
    async (server) => {
      const name = `長${"a".repeat(200)}`;
      const pet = await api(server, "POST", "/pets", { name, species: "cat" });
      assertEqual(pet.status, 201, "fixture pet");
      const entry = await api(server, "POST", "/diary", {
        pet_id: pet.body.id,
        entry_date: localDateIn(0),
        caption: "長名字的一天",
        photo_urls: [],
      });
      assertEqual(entry.status, 201, "fixture entry");
      try {
        await withPage(async (page) => {
          await page.setViewportSize({ width: 390, height: 844 });
          await page.goto(`${server.baseUrl}/?tab=diary&token=${server.token}`);
          const card = page.locator(`[data-testid="diary-entry"][data-entry-id="${entry.body.id}"]`);
          await card.waitFor();
          const filter = page.getByTestId("diary-filter-pet");
          await filter.selectOption(pet.body.id);
          await page.locator('[data-testid="diary-entry"]').nth(1).waitFor({ state: "detached" });
          const problems = [];
          for (const scheme of ["light", "dark"]) {
            await showScheme(page, scheme);
            const outside = await card.evaluate((el) => {
              const box = el.getBoundingClientRect();
              return [...el.querySelectorAll("button")]
                .map((b) => [b.getAttribute("aria-label") ?? b.textContent, b.getBoundingClientRect()])
                .filter(([, r]) => r.left < box.left - 0.5 || r.right > box.right + 0.5)
                .map(([label]) => label);
            });
            const fits = await assertFitsWindow(page, `${scheme} diary with a long name`).then(
              () => [],
              (err) => [err.message],
            );
            problems.push(...outside.map((label) => `${scheme}: ${label} outside its card`), ...fits);
            await card.evaluate((el) => el.scrollIntoView({ block: "center" }));
            await screenshot(page, `diary-long-name-390-${scheme}`);
          }
          assertEqual(problems, [], "controls out of place");
          assertEqual(await card.getByText(name).getAttribute("title"), name, "the whole name on the card's chip");
          assertEqual(await filter.getAttribute("title"), name, "the whole name on the filter");
        });
      } finally {
        await api(server, "DELETE", `/diary/${entry.body.id}`);
        await api(server, "DELETE", `/pets/${pet.body.id}`);
      }
    },
  ],
];
