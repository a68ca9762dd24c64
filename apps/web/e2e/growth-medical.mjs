// End-to-end tests of the growth screen's medical tabs, the weight chart with its pins and the vet card.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, openBrowser, screenshot, screenshotDir, showScheme, waitForApi } from "./harness.mjs";
import { WRITE_FAILED, eachLook, refuseWrite, setLocale } from "./journal.mjs";

async function withPage(fn, options = {}) {
  const browser = await openBrowser(options);
  try {
    return await fn(browser.page);
  } finally {
    await browser.close();
  }
}

async function api(server, method, path, body) {
  const res = await fetch(`${server.baseUrl}/api/v1${path}`, {
    method,
    headers: { Authorization: `Bearer ${server.token}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  assert(res.status < 300, `${method} ${path}: ${res.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

const pad = (n) => String(n).padStart(2, "0");
const localDate = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const daysAgo = (n) => {
  const d = new Date();
  d.setDate(d.getDate() - n);
  return localDate(d);
};
const requestBody = (response) => JSON.parse(response.request().postData() ?? "null");

/** A pet of its own for each test, chosen in the picker, with three weights a week apart. */
async function seedPet(server, name, extra = {}) {
  const pet = await api(server, "POST", "/pets", { name, species: "cat", birth_date: "2020-01-15", ...extra });
  for (const [days, kg] of [
    [21, 4.1],
    [14, 4.3],
    [7, 4.25],
  ]) {
    await api(server, "POST", `/pets/${pet.id}/weights`, { weight_kg: kg, recorded_at: daysAgo(days), source_type: "home" });
  }
  return pet;
}

async function openGrowth(page, server, pet, tab = "growth") {
  await page.goto(`${server.baseUrl}/?tab=${tab}&token=${server.token}`);
  const picker = page.locator('aside select[aria-label="目前檢視寵物"]');
  await picker.waitFor();
  await picker.selectOption(pet.id);
}

/**
 * The date labels of a chart's x axis that touch or overlap a neighbour, read from the drawn chart: the
 * instance comes from the page's own ECharts chunk. `band` is the axis label row, [top, bottom] in px above
 * the chart's bottom edge. Also gives how many labels the row holds.
 */
async function touchingAxisLabels(page, selector, band) {
  return page.evaluate(
    async ({ selector, band }) => {
      const url = performance
        .getEntriesByType("resource")
        .map((e) => e.name)
        .find((name) => /\/echarts-core-[^/]*\.js$/.test(name));
      const echarts = Object.values(await import(url)).find((v) => typeof v?.getInstanceByDom === "function");
      const chart = echarts.getInstanceByDom(document.querySelector(selector));
      const height = chart.getHeight();
      const labels = chart
        .getZr()
        .storage.getDisplayList(true)
        .filter((el) => el.type === "tspan" && el.style.text && !el.invisible)
        .map((el) => {
          const r = el.getBoundingRect().clone();
          if (el.transform) r.applyTransform(el.transform);
          return { text: el.style.text, left: r.x, right: r.x + r.width, middle: r.y + r.height / 2 };
        })
        .filter((l) => l.middle > height - band[0] && l.middle < height - band[1])
        .sort((a, b) => a.left - b.left);
      const touching = [];
      for (let i = 1; i < labels.length; i++)
        if (labels[i].left < labels[i - 1].right + 2) touching.push(`${labels[i - 1].text}|${labels[i].text}`);
      return { count: labels.length, touching };
    },
    { selector, band },
  );
}

const MINIMAL_PDF = Buffer.from(
  "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj 2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n",
);

async function downloadText(page, click) {
  const [download] = await Promise.all([page.waitForEvent("download"), click()]);
  const stream = await download.createReadStream();
  const chunks = [];
  for await (const c of stream) chunks.push(c);
  return { name: download.suggestedFilename(), text: Buffer.concat(chunks).toString("utf8") };
}

export const growthMedicalTests = [
  [
    "medical tabs — a health record edited here keeps the vet and notes another page set while the form was open",
    async (server) => {
      const pet = await api(server, "POST", "/pets", { name: "Dosage", species: "dog" });
      const record = await api(server, "POST", `/pets/${pet.id}/health-records`, {
        record_type: "medication",
        title: "Heartworm",
        recorded_at: "2026-12-01",
        dosage: "1 tab",
      });
      assert(record?.id, `record made: ${JSON.stringify(record)}`);
      const { page, close } = await openBrowser();
      try {
        await openGrowth(page, server, pet);
        await page.locator('[data-subtab="health"]').click();
        const card = page.locator(`[data-testid="health-record"][data-record-id="${record.id}"]`);
        await card.getByRole("button", { name: "編輯此筆醫療紀錄" }).click();
        const form = page.locator('[data-testid="health-form"]');
        await form.getByText("編輯醫療 / 重要事件").waitFor();

        // The desktop sets the vet and notes meanwhile.
        await api(server, "PATCH", `/health-records/${record.id}`, { vet_name: "Dr. Lin", notes: "with food" });

        await form.locator('input[name="dosage"]').fill("2 tabs");
        const saved = waitForApi(page, { method: "PATCH", path: `/health-records/${record.id}` });
        await form.getByRole("button", { name: "儲存變更" }).click();
        const response = await saved;
        assertEqual(response.status(), 200, "the edit");
        assertEqual(JSON.parse(response.request().postData()), { dosage: "2 tabs" }, "the edit's body");
        const stored = (await api(server, "GET", `/pets/${pet.id}/health-records`)).find((r) => r.id === record.id);
        assertEqual(
          [stored.dosage, stored.vet_name, stored.notes],
          ["2 tabs", "Dr. Lin", "with food"],
          "the record after both edits",
        );
      } finally {
        await close();
      }
    },
  ],
  [
    "medical tabs — health records: add with an attachment and an expense, see it in the list and on the chart, edit, delete",
    async (server) => {
      const pet = await seedPet(server, "醫療貓");
      // A record whose attachment points elsewhere: shown as text, never loaded.
      await api(server, "POST", `/pets/${pet.id}/health-records`, {
        record_type: "other",
        title: "舊紀錄",
        recorded_at: daysAgo(30),
        attachment_urls: ["https://evil.example/x.png"],
        show_on_weight_chart: false,
      });
      await withPage(async (page) => {
        await openGrowth(page, server, pet);
        await page.locator('[data-subtab="health"]').click();
        const form = page.locator('[data-testid="health-form"]');
        await form.waitFor();
        const inert = page.locator('[data-testid="inert-attachment"]');
        await inert.waitFor();
        assertEqual(await inert.textContent(), "https://evil.example/x.png", "inert attachment text");
        assertEqual(await page.locator('img[src*="evil.example"]').count(), 0, "no image loads the foreign address");

        await form.locator('select[name="record_type"]').selectOption("vaccine");
        await form.locator('input[name="title"]').fill("三合一疫苗");
        await form.locator('input[name="recorded_at"]').fill(daysAgo(10));
        await form.locator('input[name="clinic_name"]').fill("禾園動物醫院");
        await form.locator('input[name="dosage"]').fill("1 ml");
        await form.locator('input[name="expense_amount"]').fill("1500");
        await form.locator('input[name="med_remind_times"]').fill("8:00, 20:00");
        const upload = waitForApi(page, { method: "POST", path: "/uploads" });
        await page
          .locator('[data-testid="health-attach-input"]')
          .setInputFiles({ name: "report.pdf", mimeType: "application/pdf", buffer: MINIMAL_PDF });
        assertEqual((await upload).status(), 201, "upload status");
        await form.getByText("PDF 報告", { exact: true }).waitFor();

        const post = waitForApi(page, { method: "POST", path: `/pets/${pet.id}/health-records` });
        await form.getByRole("button", { name: "新增" }).click();
        const created = await post;
        assertEqual(created.status(), 201, "create status");
        const sent = requestBody(created);
        assertEqual(
          [sent.expense_amount_minor, sent.expense_currency, sent.med_remind_times, sent.follow_up_date, sent.vet_name],
          [150000, "TWD", ["20:00"], null, null],
          "create body",
        );
        assert(sent.attachment_urls.length === 1 && sent.attachment_urls[0].startsWith("/api/v1/files/"), "attachment sent");
        const recordId = (await created.json()).id;
        const card = page.locator(`[data-testid="health-record"][data-record-id="${recordId}"]`);
        await card.getByText("已連動帳本支出").waitFor();
        await card.getByText("禾園動物醫院・1 ml").waitFor();
        assertEqual(await form.locator('input[name="title"]').inputValue(), "", "the form is reset after a save");
        await page.locator('[data-subtab="health"]').filter({ hasText: "(2)" }).waitFor();
        await screenshot(page, "growth-health-zh-TW-light");

        // The PDF opens in the viewer. A download the server refuses says why inside the viewer, which covers
        // the screen's banner.
        await card.getByRole("button", { name: "預覽 PDF 報告" }).click();
        const viewer = page.locator('[data-testid="pdf-viewer"]');
        await viewer.getByText("三合一疫苗 — PDF 報告").waitFor();
        const file = /\/api\/v1\/files\/[^/?]+$/;
        await refuseWrite(page, "GET", file, { status: 404, code: "NOT_FOUND", message: "找不到該檔案" });
        const refusedFile = waitForApi(page, { path: file, query: { token: null } });
        await viewer.getByRole("button", { name: "另存下載 PDF" }).click();
        assertEqual((await refusedFile).status(), 404, "refused PDF download");
        await viewer.getByRole("alert").filter({ hasText: "找不到該檔案" }).waitFor();
        await screenshot(page, "growth-pdf-download-refused-zh-TW-light");
        await viewer.getByRole("button", { name: "關閉" }).click();

        // On the weights tab the record is a pin of the curve.
        await page.locator('[data-subtab="weights"]').click();
        await page.locator('[data-testid="anchor-count"]').filter({ hasText: "已錨定 1 個醫療事件" }).waitFor();
        await page.locator('[data-testid="weight-chart"] canvas').first().waitFor();

        // Edit: blanking the clinic clears it on the server.
        await page.locator('[data-subtab="health"]').click();
        await card.getByRole("button", { name: "編輯此筆醫療紀錄" }).click();
        await form.getByText("編輯醫療 / 重要事件").waitFor();
        assertEqual(await form.locator('input[name="expense_amount"]').count(), 0, "no booking fields while editing");
        await form.locator('input[name="title"]').fill("三合一疫苗（補打）");
        await form.locator('input[name="clinic_name"]').fill("  ");
        const patch = waitForApi(page, { method: "PATCH", path: `/health-records/${recordId}` });
        await form.getByRole("button", { name: "儲存變更" }).click();
        const patched = await patch;
        assertEqual(patched.status(), 200, "update status");
        const patchBody = requestBody(patched);
        // What was changed: the new title and the cleared clinic; the untouched dosage is not sent, and stays.
        assertEqual(patchBody, { title: "三合一疫苗（補打）", clinic_name: null }, "update body");
        assert(!("expense_amount_minor" in patchBody), "an update books nothing");
        assertEqual((await patched.json()).dosage, "1 ml", "dosage after the update");
        await card.getByText("三合一疫苗（補打）").waitFor();

        // A refused save keeps the form and shows the server's message.
        await form.locator('input[name="title"]').fill("   ");
        await form.getByRole("button", { name: "新增" }).click();
        await page.getByRole("alert").filter({ hasText: "請輸入醫療紀錄標題" }).waitFor();
        assertEqual(await form.locator('input[name="title"]').inputValue(), "   ", "the form keeps its values");

        // A delete the server could not make leaves the record, with the reason on its card.
        await refuseWrite(page, "DELETE", `/health-records/${recordId}`);
        const refusedDelete = waitForApi(page, { method: "DELETE", path: `/health-records/${recordId}` });
        await card.getByRole("button", { name: "刪除" }).click();
        assertEqual((await refusedDelete).status(), 500, "refused record delete");
        await card.getByRole("alert").filter({ hasText: WRITE_FAILED }).waitFor();
        await card.getByRole("button", { name: "刪除" }).click();
        await card.waitFor({ state: "detached" });
        await page.locator('[data-subtab="weights"]').click();
        await page.locator('[data-testid="anchor-count"]').filter({ hasText: "已錨定 0 個醫療事件" }).waitFor();
      });
    },
  ],
  [
    "medical tabs — labs: an out-of-range value is flagged, the trend is drawn and the CSV downloads",
    async (server) => {
      const pet = await seedPet(server, "血檢貓");
      const fish = await api(server, "POST", "/pets", { name: "血檢魚", species: "fish" });
      await withPage(async (page) => {
        // Typed for one pet, then the sidebar turns to another: the entry stays and saves for the pet shown.
        await openGrowth(page, server, fish);
        await page.locator('[data-subtab="labs"]').click();
        const form = page.locator('[data-testid="lab-form"]');
        await form.locator('input[name="value"]').fill("41.5");
        await form.locator('input[name="clinic_name"]').fill("<b>禾園</b>");
        await page.locator('aside select[aria-label="目前檢視寵物"]').selectOption(pet.id);
        await page.getByText("尚無血檢數值紀錄").waitFor();
        assertEqual(await form.locator('input[name="value"]').inputValue(), "41.5", "value kept over the pet switch");
        const post = waitForApi(page, { method: "POST", path: `/pets/${pet.id}/lab-results` });
        await form.getByRole("button", { name: "新增數值" }).click();
        assertEqual((await post).status(), 201, "create status");
        const row = page.locator('[data-testid="lab-row"]').first();
        await row.getByText("偏高 ↑").waitFor();
        assertEqual(await row.getAttribute("data-flag"), "high", "flag");

        await form.locator('input[name="value"]').fill("36");
        await form.locator('input[name="recorded_at"]').fill(daysAgo(1));
        await form.getByRole("button", { name: "新增數值" }).click();
        await page.locator('[data-testid="lab-row"][data-flag="normal"]').waitFor();
        await page.locator('[data-testid="lab-trend-chart"] canvas').first().waitFor();
        await screenshot(page, "growth-labs-zh-TW-light");

        const csv = await downloadText(page, () =>
          page.locator('[data-testid="lab-trend"]').getByRole("button", { name: "匯出 CSV" }).click(),
        );
        assertEqual(csv.name, "fernwhist-lab-results.csv", "file name");
        const lines = csv.text
          .replace(/^\uFEFF/, "")
          .trimEnd()
          .split("\n");
        assertEqual(lines[0], "檢驗日期,指標代碼,指標名稱,數值,單位,參考下限,參考上限,院所,備註", "header");
        assertEqual(lines.length, 3, "one line per result");
        assert(
          lines.some((l) => l.includes(",41.5,mg/dL,16,36,<b>禾園</b>,")),
          `values: ${lines.join(" | ")}`,
        );

        // A delete the server could not make leaves the value, with the reason under its row.
        await refuseWrite(page, "DELETE", /\/api\/v1\/lab-results\/[^/?]+$/);
        const refusedDelete = waitForApi(page, { method: "DELETE", path: /^\/api\/v1\/lab-results\/[^/]+$/ });
        await row.getByRole("button", { name: "刪除" }).click();
        assertEqual((await refusedDelete).status(), 500, "refused lab delete");
        await page.locator('[data-testid="lab-table"]').getByRole("alert").filter({ hasText: WRITE_FAILED }).waitFor();
        assertEqual(await page.locator('[data-testid="lab-row"]').count(), 2, "both values after a refused delete");
      });
    },
  ],
  [
    "medical tabs — labs: an edit kept over a sub-tab switch sends only its change; another device's clinic and the exact value stay",
    async (server) => {
      const pet = await seedPet(server, "兩地貓");
      const lab = await api(server, "POST", `/pets/${pet.id}/lab-results`, {
        recorded_at: daysAgo(3),
        metric_code: "BUN",
        metric_name: "尿素氮 (腎功能)",
        value: 24.5678,
        unit: "mg/dL",
        ref_low: 16,
        ref_high: 36,
        clinic_name: "禾園",
      });
      await withPage(async (page) => {
        await openGrowth(page, server, pet);
        await page.locator('[data-subtab="labs"]').click();
        const row = page.locator('[data-testid="lab-row"]');
        await row.getByRole("button", { name: "編輯此筆血檢數值" }).click();
        const form = page.locator('[data-testid="lab-form"]');
        await form.getByRole("button", { name: "儲存變更" }).waitFor();
        // The field shows the value on its grid; the stored value has more places.
        assertEqual(await form.locator('input[name="value"]').inputValue(), "24.568", "value on the field's grid");

        // Another device moves the result to another clinic while the form is open.
        await api(server, "PATCH", `/lab-results/${lab.id}`, { clinic_name: "仁愛動物醫院" });
        await page.locator('[data-subtab="weights"]').click();
        await page.locator('[data-testid="weight-form"]').waitFor();
        await page.locator('[data-subtab="labs"]').click();
        assertEqual(await form.locator('input[name="clinic_name"]').inputValue(), "禾園", "the form as opened");
        await eachLook(page, (look) => screenshot(page, `growth-lab-edit-${look}`));
        await form.locator('input[name="notes"]').fill("空腹 8 小時");
        const patch = waitForApi(page, { method: "PATCH", path: `/lab-results/${lab.id}` });
        await form.getByRole("button", { name: "儲存變更" }).click();
        const answer = await patch;
        assertEqual(answer.status(), 200, "update status");
        assertEqual(requestBody(answer), { notes: "空腹 8 小時" }, "only the changed field is sent");
        const [stored] = await api(server, "GET", `/pets/${pet.id}/lab-results`);
        assertEqual(
          [stored.clinic_name, stored.value, stored.notes],
          ["仁愛動物醫院", 24.5678, "空腹 8 小時"],
          "clinic, value and note as stored",
        );
      });
    },
  ],
  [
    "number fields: a comma that is not a thousands separator is refused beside the field, never read as a larger number",
    async (server) => {
      const pet = await seedPet(server, "逗號貓");
      await withPage(async (page) => {
        await openGrowth(page, server, pet);
        const weights = () => api(server, "GET", `/pets/${pet.id}/weights`);
        const before = (await weights()).length;
        const weightForm = page.locator('[data-testid="weight-form"]');
        const weight = page.locator('[data-testid="weight-input"]');
        const refusal = weightForm.locator('[data-testid="number-refusal"]');
        /** Submits and tells whether the form refused (the reason showed) or sent a weight. */
        const submitWeight = async () => {
          const post = waitForApi(page, { method: "POST", path: `/pets/${pet.id}/weights` });
          await weightForm.locator('button[type="submit"]').click();
          return Promise.race([refusal.waitFor().then(() => "refused"), post.then((r) => `sent ${requestBody(r).weight_kg}`)]);
        };

        await weight.click();
        await page.keyboard.type("4,5");
        assertEqual(await submitWeight(), "refused", "4,5 kg");
        assertEqual(
          await refusal.textContent(),
          "逗號只用於千位（如 1,500）；小數請用小數點，如 4.5",
          "the reason beside the field",
        );
        assertEqual(await weight.evaluate((el) => el.validity.valid), false, "the field is refused");
        assertEqual((await weights()).length, before, "no weight stored");
        await screenshot(page, "number-comma-refused-zh-TW-light");

        // Taking the digits back and writing a point saves what was meant.
        await weight.press("Backspace");
        await refusal.waitFor({ state: "detached" });
        await page.keyboard.type(".5");
        assertEqual(await submitWeight(), "sent 4.5", "4.5 kg after the correction");
        // Full-width digits and point read as typed.
        await weight.fill("");
        await weight.click();
        await page.keyboard.type("４．２");
        assertEqual(await submitWeight(), "sent 4.2", "full-width 4.2 kg");

        // A lab value: 25,5 is refused, 1,500 reads as 1500.
        await page.locator('[data-subtab="labs"]').click();
        const labForm = page.locator('[data-testid="lab-form"]');
        const value = labForm.locator('input[name="value"]');
        await value.click();
        await page.keyboard.type("25,5");
        await labForm.locator('[data-testid="number-refusal"]').waitFor();
        await value.fill("");
        await labForm.locator('[data-testid="number-refusal"]').waitFor({ state: "detached" });
        await value.click();
        await page.keyboard.type("1,500");
        assertEqual(await labForm.locator('[data-testid="number-refusal"]').count(), 0, "1,500 is not refused");
        const created = waitForApi(page, { method: "POST", path: `/pets/${pet.id}/lab-results` });
        await labForm.getByRole("button", { name: "新增數值" }).click();
        assertEqual(requestBody(await created).value, 1500, "1,500 sent as 1500");

        // Text put in at once (pasted): with thousands separators it goes in without them, else it is refused.
        const labRefusal = labForm.locator('[data-testid="number-refusal"]');
        await value.fill("");
        await value.focus();
        await page.keyboard.insertText("2,500");
        assertEqual([await value.inputValue(), await labRefusal.count()], ["2500", 0], "2,500 put in at once");
        await value.fill("");
        await value.focus();
        await page.keyboard.insertText("4,5");
        await labRefusal.waitFor();
        assertEqual(await value.inputValue(), "45", "4,5 put in at once, refused");

        // The reason beside a field, in each look.
        await value.fill("");
        await value.click();
        await page.keyboard.type("4,5");
        await eachLook(page, async (look) => {
          const shown = labForm.locator('[data-testid="number-refusal"]');
          await shown.scrollIntoViewIfNeeded();
          await screenshot(page, `number-comma-refused-${look}`);
        });
      });
      // In the page's other languages the reason is their own.
      try {
        for (const [locale, reason, markReason] of [
          ["zh-CN", "逗号只用于千位（如 1,500）；小数请用小数点，如 4.5", "只能填数字与小数点，如 4.5"],
          [
            "en-US",
            "A comma only separates thousands (1,500); use a point for decimals, e.g. 4.5",
            "Only digits and a point, e.g. 4.5",
          ],
        ]) {
          await setLocale(server, locale);
          await withPage(async (page) => {
            await page.goto(`${server.baseUrl}/?tab=growth&token=${server.token}`);
            await page.locator("aside select").first().selectOption(pet.id);
            const weight = page.locator('[data-testid="weight-input"]');
            await weight.click();
            await page.keyboard.type("4,5");
            const shown = page.locator('[data-testid="weight-form"] [data-testid="number-refusal"]');
            assertEqual(await shown.textContent(), reason, `the reason in ${locale}`);
            await screenshot(page, `number-comma-refused-${locale}-light`);
            // Another mark the field drops, as an input method's full stop.
            await weight.fill("");
            await weight.click();
            await page.keyboard.type("4。5");
            assertEqual(await shown.textContent(), markReason, `the reason for 。 in ${locale}`);
            await screenshot(page, `number-mark-refused-${locale}-light`);
          });
        }
      } finally {
        await setLocale(server, "zh-TW").catch(() => {});
      }
    },
  ],
  [
    "number fields: the refusal lasts while the field shows digits read through a dropped mark, and goes when they are gone",
    async (server) => {
      const pet = await seedPet(server, "刪改貓");
      await withPage(async (page) => {
        await openGrowth(page, server, pet);
        const weight = page.locator('[data-testid="weight-input"]');
        const refusal = page.locator('[data-testid="weight-form"] [data-testid="number-refusal"]');
        const cdp = await page.context().newCDPSession(page);
        /** An input method's composition of `text`, committed. */
        const compose = async (text) => {
          await cdp.send("Input.imeSetComposition", { text, selectionStart: text.length, selectionEnd: text.length });
          await cdp.send("Input.insertText", { text });
        };
        await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: server.baseUrl });
        /** Keys pressed in order: "type:…" types the text, "paste:…" pastes it from the clipboard, else a key. */
        const keys =
          (...presses) =>
          async () => {
            for (const p of presses) {
              if (p.startsWith("type:")) await page.keyboard.type(p.slice(5));
              else if (p.startsWith("paste:")) {
                await page.evaluate((text) => navigator.clipboard.writeText(text), p.slice(6));
                await page.keyboard.press("Control+v");
              } else await page.keyboard.press(p);
            }
          };
        const COMMA = "逗號只用於千位（如 1,500）；小數請用小數點，如 4.5";
        const MARK = "只能填數字與小數點，如 4.5";
        // What the field shows after the steps, and the reason beside it (null: none, the field may be saved).
        const cases = [
          ["4,5 then Delete at its end", keys("type:4,5", "Delete"), "45", COMMA],
          ["4,56 then Backspace", keys("type:4,56", "Backspace"), "45", COMMA],
          ["4,5 then undo and redo", keys("type:4,5", "Control+z", "Control+Shift+z"), "45", COMMA],
          ["4,5 then the caret to the start and 00", keys("type:4,5", "Home", "type:00"), "0045", COMMA],
          ["4,5 then Backspace", keys("type:4,5", "Backspace"), "4", null],
          ["4,5 then all selected and 7 typed over it", keys("type:4,5", "Control+a", "type:7"), "7", null],
          ["4,5 then all selected and 1234 typed over it", keys("type:4,5", "Control+a", "type:1234"), "1234", null],
          ["3, all selected and 1,500 pasted over it", keys("type:3", "Control+a", "paste:1,500"), "1500", null],
          ["4。5 with an ideographic full stop", keys("type:4。5"), "45", MARK],
          ["4、5 with an ideographic comma", keys("type:4、5"), "45", MARK],
          ["4 5 with a blank", keys("type:4 5"), "45", MARK],
          ["4.5 kg pasted", keys("paste:4.5 kg"), "4.5", null],
          ["。5 with an ideographic full stop first", keys("type:。5"), "5", MARK],
          ["４，５ from an input method", () => compose("４，５"), "45", COMMA],
          ["４。５ from an input method", () => compose("４。５"), "45", MARK],
          ["１，５００ from an input method", () => compose("１，５００"), "1500", null],
          // Left by a click away, the input method's text stays as typed, a text the field cannot read.
          [
            "4 then ，５ from an input method left unfinished, then all selected and 4.5 typed",
            async () => {
              await page.keyboard.type("4");
              await cdp.send("Input.imeSetComposition", { text: "，５", selectionStart: 2, selectionEnd: 2 });
              await page.locator('[data-testid="weight-form"]').getByText("新增體重紀錄").click();
              await weight.click();
              await keys("Control+a", "type:4.5")();
            },
            "4.5",
            null,
          ],
          ["1,500,000", keys("type:1,500,000"), "1500000", null],
          ["-1,5", keys("type:-1,5"), "-15", COMMA],
        ];
        const seen = [];
        for (const [name, steps, shows, reason] of cases) {
          await weight.fill("");
          await weight.click();
          await steps();
          seen.push([
            name,
            await weight.inputValue(),
            (await refusal.count()) === 0 ? null : await refusal.textContent(),
            await weight.evaluate((el) => el.validity.customError),
          ]);
        }
        assertEqual(
          seen,
          cases.map(([name, , shows, reason]) => [name, shows, reason, reason !== null]),
          "each field after its steps: value, reason, refused",
        );

        // The lab form outlives its sub-tab, its fields do not: a refused value leaves no digits behind.
        await page.locator('[data-subtab="labs"]').click();
        const labForm = page.locator('[data-testid="lab-form"]');
        const value = labForm.locator('input[name="value"]');
        await value.click();
        await page.keyboard.type("25,5");
        await labForm.locator('[data-testid="number-refusal"]').waitFor();
        await page.locator('[data-subtab="weights"]').click();
        await page.locator('[data-testid="weight-form"]').waitFor();
        await page.locator('[data-subtab="labs"]').click();
        assertEqual(await value.inputValue(), "", "the refused lab value after a sub-tab switch");
      });
    },
  ],
  [
    "medical tabs — weights tab: the overlay chart and the weights CSV",
    async (server) => {
      const pet = await seedPet(server, "曲線貓", { weight_unit: "g" });
      await api(server, "POST", `/pets/${pet.id}/intakes`, {
        intake_type: "water",
        item_name: "水",
        water_ml: 120,
        recorded_date: daysAgo(7),
      });
      await withPage(async (page) => {
        await openGrowth(page, server, pet);
        await page.locator('[data-testid="weight-chart"] canvas').first().waitFor();
        await page.locator('[data-testid="overlay-chart"] canvas').first().waitFor();
        const csv = await downloadText(page, () =>
          page.locator('[data-testid="weight-chart-card"]').getByRole("button", { name: "匯出 CSV" }).click(),
        );
        assertEqual(csv.name, "fernwhist-weights.csv", "file name");
        const lines = csv.text
          .replace(/^\uFEFF/, "")
          .trimEnd()
          .split("\n");
        assertEqual(
          lines.slice(1).map((l) => l.split(",")[1]),
          ["4.1000", "4.3000", "4.2500"],
          "kilograms, oldest first",
        );
      });
    },
  ],
  [
    "medical tabs — weights tab: the date labels of both charts never touch, at 390 and 1280 px",
    async (server) => {
      // Weekly steps across months' turns, a few days across one, and two years.
      const spans = [
        ["2025-09-15", "2025-09-29", "2025-10-05", "2025-10-20", "2025-11-03", "2025-11-17", "2025-12-01", "2025-12-10"],
        ["2025-09-25", "2025-09-28", "2025-10-01", "2025-10-05"],
        ["2023-01-10", "2023-06-10", "2024-01-10", "2024-06-10", "2025-01-10"],
      ];
      const pets = [];
      for (const [i, dates] of spans.entries()) {
        const pet = await api(server, "POST", "/pets", { name: `日期軸${i + 1}`, species: "cat" });
        for (const [j, day] of dates.entries())
          await api(server, "POST", `/pets/${pet.id}/weights`, { weight_kg: 4 + j * 0.05, recorded_at: day });
        pets.push(pet);
      }
      const charts = [
        ['[data-testid="weight-chart"]', [58, 24]],
        ['[data-testid="overlay-chart"]', [28, 0]],
      ];
      try {
        await withPage(async (page) => {
          // Both charts' data of a pet have arrived before any label is read.
          const dataOf = (pet) =>
            Promise.all(["growth-chart", "weights"].map((what) => waitForApi(page, { path: `/pets/${pet.id}/${what}` })));
          let arrived = dataOf(pets[0]);
          await page.goto(`${server.baseUrl}/?tab=growth&token=${server.token}`);
          for (const pet of pets) {
            for (const width of [1280, 390]) {
              await page.setViewportSize({ width, height: width === 390 ? 844 : 800 });
              if (width === 1280) {
                if (pet !== pets[0]) arrived = dataOf(pet);
                await page.locator('aside select[aria-label="目前檢視寵物"]').selectOption(pet.id);
                await arrived;
              }
              for (const [selector, band] of charts) {
                await page.locator(`${selector} canvas`).first().waitFor();
                let labels;
                // Redrawn for the new width or pet within some frames, however busy the machine; an overlap
                // that outlasts the suite's usual wait fails.
                const giveUp = Date.now() + 30_000;
                for (;;) {
                  labels = await touchingAxisLabels(page, selector, band);
                  if ((labels.count >= 2 && labels.touching.length === 0) || Date.now() > giveUp) break;
                  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
                }
                const what = `${pet.name}, ${selector}, ${width} px`;
                assertEqual(labels.touching, [], `${what}: labels that touch`);
                assert(labels.count >= 2, `${what}: ${labels.count} labels`);
              }
              if (pet !== pets[0]) continue;
              for (const scheme of ["light", "dark"]) {
                await showScheme(page, scheme);
                await page.waitForTimeout(400); // the charts drawn again in the theme animate in
                for (const card of ["weight-chart-card", "overlay-chart-card"]) {
                  const shot = page.locator(`[data-testid="${card}"]`);
                  await shot.evaluate((el) => el.scrollIntoView({ block: "center" }));
                  mkdirSync(screenshotDir, { recursive: true });
                  await shot.screenshot({ path: join(screenshotDir, `${card}-dates-${width}-${scheme}.png`) });
                }
              }
              await showScheme(page, "light");
            }
          }
        });
      } finally {
        for (const pet of pets) await api(server, "DELETE", `/pets/${pet.id}`);
      }
    },
  ],
  [
    "medical tabs — vet card: shows the sections of a small journal, prints without its frame, reports a failed load",
    async (server) => {
      const pet = await seedPet(server, "看診貓", { microchip_id: "900123456789012", notes: "怕生，請輕聲" });
      await api(server, "POST", `/pets/${pet.id}/health-records`, {
        record_type: "vaccine",
        title: "狂犬病疫苗",
        recorded_at: daysAgo(20),
        clinic_name: "禾園",
      });
      await api(server, "POST", `/pets/${pet.id}/health-records`, {
        record_type: "medication",
        title: "抗生素",
        recorded_at: daysAgo(5),
        dosage: "半顆",
      });
      await api(server, "POST", `/pets/${pet.id}/lab-results`, {
        recorded_at: daysAgo(3),
        metric_code: "crea",
        metric_name: "肌酸酐",
        value: 2.8,
        unit: "mg/dL",
        ref_low: 0.8,
        ref_high: 2.4,
      });
      const meal = await api(server, "POST", `/pets/${pet.id}/intakes`, {
        intake_type: "food",
        item_name: "鮭魚罐",
        calories_kcal: 90,
        water_ml: 60,
        recorded_date: daysAgo(2),
      });
      await api(server, "POST", `/pets/${pet.id}/symptoms`, {
        log_kind: "symptom",
        title: "嘔吐",
        linked_intake_id: meal.id,
        recorded_date: daysAgo(2),
      });
      await withPage(async (page) => {
        await openGrowth(page, server, pet, "growth");
        await page.getByRole("button", { name: "就醫摘要卡 PDF" }).click();
        const sheet = page.locator('[data-testid="vet-card-sheet"]');
        await sheet.waitFor();
        await sheet.getByRole("heading", { name: "看診貓" }).waitFor();
        for (const text of [
          "晶片號碼：900123456789012",
          "4.25 kg",
          "近 6 個月體重紀錄（共 3 筆）",
          "日均熱量：90 kcal",
          "狂犬病疫苗",
          "抗生素",
          "關聯飲食：鮭魚罐",
          "飼主備註：怕生，請輕聲",
        ]) {
          await sheet.getByText(text, { exact: false }).first().waitFor();
        }
        assertEqual(await sheet.locator('[data-testid="vet-lab-chip"][data-out="1"]').count(), 1, "out-of-range lab chip");
        assertEqual(
          await page.locator('aside [data-tab="growth"]').getAttribute("aria-current"),
          "page",
          "navigation highlights growth",
        );
        await screenshot(page, "vet-card-zh-TW-light");

        await page.emulateMedia({ media: "print" });
        assert(!(await page.getByRole("button", { name: "列印 / 匯出 PDF" }).isVisible()), "print hides the buttons");
        assert(!(await page.locator("aside").first().isVisible()), "print hides the navigation");
        // Paper is white with dark text in either theme: around the sheet and inside it.
        for (const scheme of ["dark", "light"]) {
          await showScheme(page, scheme, "print");
          const offPaper = await sheet.evaluate((el) => {
            const rgb = (text) => (text.match(/[\d.]+/g) ?? []).map(Number);
            const found = [];
            for (let e = el.parentElement; e; e = e.parentElement) {
              const [r, g, b, a = 1] = rgb(getComputedStyle(e).backgroundColor);
              if (a > 0 && Math.min(r, g, b) < 250) found.push(`${e.tagName} background ${r},${g},${b}`);
            }
            for (const e of [el, ...el.querySelectorAll("*")]) {
              const style = getComputedStyle(e);
              const [r, g, b, a = 1] = rgb(style.backgroundColor);
              if (a > 0 && Math.min(r, g, b) < 200) found.push(`${e.tagName} background ${r},${g},${b}`);
              if (e.childNodes.length && [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim())) {
                const [tr, tg, tb] = rgb(style.color);
                if (Math.min(tr, tg, tb) > 170) found.push(`${e.tagName} text ${tr},${tg},${tb}`);
              }
            }
            return [...new Set(found)];
          });
          assertEqual(offPaper, [], `dark paper or pale text in print, ${scheme} theme`);
          if (scheme === "dark") await screenshot(page, "vet-card-print-dark");
        }
        await page.emulateMedia({ media: "screen", colorScheme: "light" });

        await page.getByRole("button", { name: "返回成長與醫療" }).click();
        await page.locator('[data-testid="weight-chart-card"]').waitFor();
        const fresh = await openBrowser();
        try {
          await fresh.page.route("**/vet-card", (route) =>
            route.fulfill({
              status: 404,
              contentType: "application/json",
              body: JSON.stringify({ error: { code: "NOT_FOUND", message: "找不到該寵物檔案", details: null } }),
            }),
          );
          await fresh.page.goto(`${server.baseUrl}/?tab=vet-card&token=${server.token}`);
          // Said as every failed read is, and read again once the server answers.
          await fresh.page.getByRole("status").filter({ hasText: "找不到該寵物檔案" }).waitFor();
        } finally {
          await fresh.close();
        }
      });
    },
  ],
  // One test per theme: both in one test outgrow the runner's time limit on a busy machine.
  ...["light", "dark"].map((scheme) => [
    `medical tabs — screenshots of each tab at 1280 and 390 px, ${scheme}`,
    async (server) => {
      const pet = await seedPet(server, `截圖貓 ${scheme}`, { microchip_id: "900000000000001" });
      await api(server, "POST", `/pets/${pet.id}/health-records`, {
        record_type: "deworming",
        title: "體內外驅蟲",
        recorded_at: daysAgo(10),
        clinic_name: "禾園",
        dosage: "1 管",
      });
      await api(server, "POST", `/pets/${pet.id}/health-records`, {
        record_type: "checkup",
        title: "年度健檢",
        recorded_at: daysAgo(18),
      });
      for (const [days, value] of [
        [20, 30],
        [10, 38],
        [2, 34],
      ]) {
        await api(server, "POST", `/pets/${pet.id}/lab-results`, {
          recorded_at: daysAgo(days),
          metric_code: "BUN",
          // Long enough that the overlay's right-axis name has to be cut inside the chart.
          metric_name: "尿素氮 (腎功能)",
          value,
          unit: "mg/dL",
          ref_low: 16,
          ref_high: 36,
        });
      }
      for (const days of [1, 2, 3, 8, 15]) {
        await api(server, "POST", `/pets/${pet.id}/intakes`, {
          intake_type: "water",
          item_name: "水",
          water_ml: 100 + days * 5,
          recorded_date: daysAgo(days),
        });
      }
      await withPage(
        async (page) => {
          await openGrowth(page, server, pet);
          const shots = [
            [
              "weights",
              async () => {
                await page.locator('[data-testid="overlay-select"]').selectOption("lab:BUN");
                await page.locator('[data-testid="overlay-chart"] canvas').first().waitFor();
              },
            ],
            ["health", async () => page.locator('[data-testid="health-record"]').first().waitFor()],
            ["labs", async () => page.locator('[data-testid="lab-trend-chart"] canvas').first().waitFor()],
          ];
          for (const width of [1280, 390]) {
            await page.setViewportSize({ width, height: width === 390 ? 844 : 800 });
            for (const [tab, ready] of shots) {
              await page.locator(`[data-subtab="${tab}"]`).click();
              await ready();
              await page.waitForTimeout(700); // let the charts finish their entry animation
              await screenshot(page, `growth-${tab}-${width}-${scheme}`);
            }
          }
          await page.getByRole("button", { name: "就醫摘要卡 PDF" }).click();
          for (const width of [390, 1280]) {
            await page.setViewportSize({ width, height: width === 390 ? 844 : 800 });
            await page.locator('[data-testid="vet-card-sheet"]').waitFor();
            await screenshot(page, `vet-card-${width}-${scheme}`);
          }
        },
        { colorScheme: scheme },
      );
    },
  ]),
];
