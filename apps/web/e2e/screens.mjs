// End-to-end tests of the pets, growth and dashboard screens against the real server.
import { api, assert, assertEqual, screenshot, showScheme, waitForApi } from "./harness.mjs";
import { WRITE_FAILED, localDate, refuseWrite, requestBody, withPage } from "./journal.mjs";

/** A drawn cat face as PNG bytes, made by the page itself so the test needs no image file. */
async function avatarPng(page) {
  const base64 = await page.evaluate(() => {
    const c = document.createElement("canvas");
    c.width = c.height = 256;
    const g = c.getContext("2d");
    const bg = g.createLinearGradient(0, 0, 256, 256);
    bg.addColorStop(0, "#99f6e4");
    bg.addColorStop(1, "#0f766e");
    g.fillStyle = bg;
    g.fillRect(0, 0, 256, 256);
    g.fillStyle = "#fdba74";
    for (const dx of [-1, 1]) {
      g.beginPath();
      g.moveTo(128 + dx * 80, 70);
      g.lineTo(128 + dx * 30, 95);
      g.lineTo(128 + dx * 85, 140);
      g.fill();
    }
    g.beginPath();
    g.arc(128, 150, 78, 0, Math.PI * 2);
    g.fill();
    g.fillStyle = "#1f2937";
    for (const dx of [-1, 1]) {
      g.beginPath();
      g.arc(128 + dx * 30, 140, 9, 0, Math.PI * 2);
      g.fill();
    }
    g.beginPath();
    g.arc(128, 172, 6, 0, Math.PI * 2);
    g.fill();
    return c.toDataURL("image/png").split(",")[1];
  });
  return Buffer.from(base64, "base64");
}

async function selectPet(page, name) {
  const picker = page.locator('aside select[aria-label="目前檢視寵物"]');
  const value = await picker.locator("option", { hasText: name }).first().getAttribute("value");
  await picker.selectOption(value);
}

async function recordWeight(page, text) {
  await page.locator('[data-testid="weight-input"]').fill(text);
  const post = waitForApi(page, { method: "POST", path: /^\/api\/v1\/pets\/[^/]+\/weights$/ });
  await page.locator('[data-testid="weight-form"] button[type="submit"]').click();
  const response = await post;
  assertEqual(response.status(), 201, `POST weight ${text}`);
  return response;
}

/**
 * How far the drawn text of the elements that `selector` finds in `box` runs past the element's own box or
 * past `box` (px; 0 or less when every line stays inside).
 */
function textPast(box, selector) {
  return box.evaluate(
    (outer, sel) =>
      Math.max(
        ...[...outer.querySelectorAll(sel)].map((el) => {
          const range = document.createRange();
          range.selectNodeContents(el);
          const text = Math.max(...[...range.getClientRects()].map((r) => r.right));
          return Math.max(text - el.getBoundingClientRect().right, text - outer.getBoundingClientRect().right);
        }),
      ),
    selector,
  );
}

export const screenTests = [
  [
    "creates a pet with an uploaded avatar and selects it",
    async (server) =>
      withPage(async (page) => {
        await page.goto(`${server.baseUrl}/?tab=pets&token=${server.token}`);
        await page.getByText("尚未建立任何寵物檔案").waitFor();
        await screenshot(page, "pets-empty-zh-TW-light");

        await page.locator('[data-testid="add-pet"]').click();
        const form = page.locator('[data-testid="pet-form"]');
        await form.waitFor();
        // A birthday three days from now gives the dashboard's countdown strip.
        const soon = new Date();
        soon.setDate(soon.getDate() + 3);
        soon.setFullYear(soon.getFullYear() - 3);
        await form.getByPlaceholder("例如：麻糬").fill("麻糬");
        await form.getByLabel("品種 / 品系").fill("橘白米克斯");
        await form.getByLabel("出生日期").fill(localDate(soon));

        const upload = waitForApi(page, { method: "POST", path: "/uploads" });
        await page
          .locator('[data-testid="avatar-input"]')
          .setInputFiles({ name: "mochi.png", mimeType: "image/png", buffer: await avatarPng(page) });
        assertEqual((await upload).status(), 201, "upload status");
        const preview = page.locator('[data-testid="avatar-preview"]');
        await preview.waitFor();
        await page.waitForFunction(() => document.querySelector('[data-testid="avatar-preview"]')?.naturalWidth > 0);
        await screenshot(page, "pets-form-zh-TW-light");

        const post = waitForApi(page, { method: "POST", path: "/pets", body: { name: "麻糬" } });
        await form.getByRole("button", { name: "建立檔案" }).click();
        const created = await post;
        assertEqual(created.status(), 201, "create status");
        const sent = requestBody(created);
        assert(sent.avatar_url.startsWith("/api/v1/files/"), `avatar_url sent: ${sent.avatar_url}`);
        assertEqual([sent.name, sent.species, sent.weight_unit, sent.breed], ["麻糬", "cat", "kg", "橘白米克斯"], "payload");
        const petId = (await created.json()).id;

        await form.waitFor({ state: "detached" });
        const card = page.locator(`[data-testid="pet-card"][data-pet-id="${petId}"]`);
        await card.waitFor();
        await page.waitForFunction(
          (id) => document.querySelector(`[data-pet-id="${id}"]`)?.getAttribute("data-selected") === "true",
          petId,
        );
        await page.waitForFunction((id) => document.querySelector(`[data-pet-id="${id}"] img`)?.naturalWidth > 0, petId);
        await screenshot(page, "pets-zh-TW-light");

        // A name of spaces passes the browser's check and comes back as the server's message.
        await page.locator('[data-testid="add-pet"]').click();
        await form.getByPlaceholder("例如：麻糬").fill("   ");
        await form.getByRole("button", { name: "建立檔案" }).click();
        await form.getByRole("alert").filter({ hasText: "請輸入寵物名字" }).waitFor();
        await form.getByRole("button", { name: "取消" }).click();

        await page.locator('aside [data-tab="dashboard"]').click();
        await page.getByRole("heading", { name: "麻糬", level: 1 }).waitFor();
        await page.locator('[data-testid="countdown-strip"]').getByText("🎂 距離 麻糬 3 歲生日還有 3 天").waitFor();
      }),
  ],
  [
    "records weights in g, lb and kg, sets a fixed alert to the gram, fires one and clears its banner on a pet change",
    async (server) => {
      const hamster = await api(server, "POST", "/pets", { name: "小丸", species: "hamster", weight_unit: "g" });
      const dog = await api(server, "POST", "/pets", { name: "阿福", species: "dog", weight_unit: "lb" });
      assertEqual([hamster.status, dog.status], [201, 201], "fixture pets");
      await withPage(async (page) => {
        await page.goto(`${server.baseUrl}/?tab=growth&token=${server.token}`);

        await selectPet(page, "小丸");
        await page.getByText("體重 (g) *").waitFor();
        const grams = page.locator('[data-testid="weight-input"]');
        await grams.fill("5");
        assert(await grams.evaluate((el) => el.validity.rangeUnderflow), "5 g is under the field's minimum");
        let sent = requestBody(await recordWeight(page, "135.4"));
        assert(Math.abs(sent.weight_kg - 0.1354) < 1e-12, `grams sent as ${sent.weight_kg}`);
        // The table writes weights as every other screen does: whole grams from 100 g on.
        await page.locator('[data-testid="weight-row"]').filter({ hasText: "135 g" }).waitFor();
        await screenshot(page, "growth-grams-zh-TW-light");

        // A 135 g hamster's fixed rule is set to the gram; a trend rule keeps its tenth of a percent.
        await page.locator('[data-subtab="alerts"]').click();
        const mode = page.locator('[data-testid="alert-mode"]');
        const threshold = page.locator('[data-testid="alert-threshold"]');
        await mode.selectOption("fixed_lte");
        await threshold.fill("0.12");
        assertEqual(await threshold.evaluate((el) => el.validationMessage), "", "the browser's note on a 0.12 kg threshold");
        const gramRule = waitForApi(page, { method: "POST", path: `/pets/${hamster.body.id}/weight-alerts` });
        await page.getByRole("button", { name: "建立規則" }).click();
        const gramCall = await gramRule;
        assertEqual([gramCall.status(), requestBody(gramCall).threshold_value], [201, 0.12], "rule to the gram");
        await page.locator('[data-testid="alert-rule"]').getByText("0.12 kg（近 90 天）").waitFor();
        await screenshot(page, "growth-alert-gram-zh-TW-light");
        await mode.selectOption("trend_drop_pct");
        await threshold.fill("0.12");
        assert(await threshold.evaluate((el) => el.validity.stepMismatch), "0.12 % is off a trend rule's grid");
        await page.locator('[data-subtab="weights"]').click();

        await selectPet(page, "阿福");
        await page.getByText("體重 (lb) *").waitFor();
        sent = requestBody(await recordWeight(page, "9.5"));
        assert(Math.abs(sent.weight_kg - 9.5 / 2.20462) < 1e-12, `pounds sent as ${sent.weight_kg}`);
        await page.locator('[data-testid="weight-row"]').filter({ hasText: "9.50 lb" }).waitFor();

        await selectPet(page, "麻糬");
        await page.getByText("體重 (kg) *").waitFor();
        await page.locator('[data-subtab="alerts"]').click();
        await page.locator('[data-testid="alert-mode"]').selectOption("fixed_gte");
        assertEqual(await page.locator('[data-testid="alert-threshold"]').inputValue(), "2.5", "preset threshold");
        const ruleCall = waitForApi(page, { method: "POST", path: /^\/api\/v1\/pets\/[^/]+\/weight-alerts$/ });
        await page.getByRole("button", { name: "建立規則" }).click();
        assertEqual((await ruleCall).status(), 201, "rule create");
        await page.waitForFunction(() => document.querySelector('[data-testid="alert-message"]')?.value === "");
        await page.locator('[data-testid="alert-rule"]').getByText("2.5 kg（近 90 天）").waitFor();

        await page.locator('[data-subtab="weights"]').click();
        sent = requestBody(await recordWeight(page, "3.1"));
        assertEqual(sent.weight_kg, 3.1, "kilograms sent unchanged");
        const banner = page.locator('[data-testid="alert-banner"]');
        await banner.getByText("• 體重已滿 2.5 kg，可切換大規格驅蟲藥（目前 3.10 kg）").waitFor();
        await screenshot(page, "growth-alert-banner-zh-TW-light");

        // The screens offer no correction of a weight: a row's only action is its delete.
        const firstRow = page.locator('[data-testid="weight-row"]').first();
        await firstRow.filter({ hasText: "3.10 kg" }).waitFor();
        const rowActions = await firstRow
          .getByRole("button")
          .evaluateAll((els) => els.map((el) => el.getAttribute("aria-label")));
        assertEqual(rowActions, ["刪除"], "actions of a weight row");

        await page.locator('[data-subtab="alerts"]').click();
        const rule = page.locator('[data-testid="alert-rule"]');
        await rule.getByText("已觸發").waitFor();
        await screenshot(page, "growth-alerts-zh-TW-light");
        // A re-enable the server could not make leaves the rule fired, with the reason on its row.
        await refuseWrite(page, "POST", /\/api\/v1\/weight-alerts\/[^/]+\/reset$/);
        const refusedReset = waitForApi(page, { method: "POST", path: /\/weight-alerts\/[^/]+\/reset$/ });
        await rule.getByRole("button", { name: "重新啟用" }).click();
        assertEqual((await refusedReset).status(), 500, "refused reset");
        const resetRefusal = rule.getByRole("alert").filter({ hasText: WRITE_FAILED });
        await resetRefusal.waitFor();
        await rule.getByText("已觸發").waitFor();
        const reset = waitForApi(page, { method: "POST", path: /\/weight-alerts\/[^/]+\/reset$/ });
        await rule.getByRole("button", { name: "重新啟用" }).click();
        assertEqual((await reset).status(), 200, "reset status");
        await rule.getByText("已觸發").waitFor({ state: "detached" });
        assertEqual(await resetRefusal.count(), 0, "the refusal once the rule is re-enabled");
        assert(await banner.isVisible(), "the banner stays while the pet stays");

        await selectPet(page, "阿福");
        await banner.waitFor({ state: "detached" });

        const weights = await api(server, "GET", `/pets/${dog.body.id}/weights`);
        // A delete the server could not make leaves the weight, with the reason under its row.
        await refuseWrite(page, "DELETE", `/weights/${weights.body[0].id}`);
        const refusedDelete = waitForApi(page, { method: "DELETE", path: `/weights/${weights.body[0].id}` });
        await page.locator('[data-subtab="weights"]').click();
        await page.locator('[data-testid="weight-row"]').first().getByRole("button", { name: "刪除" }).click();
        assertEqual((await refusedDelete).status(), 500, "refused weight delete");
        await page.locator('[data-testid="weight-table"]').getByRole("alert").filter({ hasText: WRITE_FAILED }).waitFor();
        await screenshot(page, "growth-weight-delete-refused-zh-TW-light");
        const del = waitForApi(page, { method: "DELETE", path: `/weights/${weights.body[0].id}` });
        await page.locator('[data-testid="weight-row"]').first().getByRole("button", { name: "刪除" }).click();
        assertEqual((await del).status(), 204, "weight delete");
        await page.getByText("尚無體重紀錄").waitFor();
      });
    },
  ],
  [
    "pet cards at phone width show the age line and the microchip number whole; a long name stays inside the edit dialog and is cut in the quick-log sheet's chip, and a food's stays inside its nutrition card",
    async (server) => {
      const born = new Date();
      born.setDate(born.getDate() - 5);
      born.setMonth(born.getMonth() - 10);
      born.setFullYear(born.getFullYear() - 3);
      // A name with no place to break: it wraps inside the dialog's title rather than running past the card.
      const name = "長晶片Mochimochimochimochimochimochimochimochi";
      const pet = await api(server, "POST", "/pets", {
        name,
        species: "dog",
        breed: "澳洲卡爾比犬與邊境牧羊犬混種",
        birth_date: localDate(born),
        microchip_id: "900123456789012345",
      });
      const food = await api(server, "POST", "/foods", {
        species: "cat",
        brand: "Tundrakitchenpetnutritionlaboratories",
        product_name: "長名主食罐Salmonsalmonsalmonsalmonsalmonsalmonsalmon",
        food_type: "wet_main",
        moisture_pct: 78,
        protein_pct: 11,
      });
      assertEqual(food.status, 201, "fixture food");
      try {
        await withPage(
          async (page) => {
            await page.goto(`${server.baseUrl}/?tab=pets&token=${server.token}`);
            const card = page.locator(`[data-testid="pet-card"][data-pet-id="${pet.body.id}"]`);
            await card.getByText("900123456789012345").waitFor();
            await card.getByText("澳洲卡爾比犬與邊境牧羊犬混種・3 歲 10 個月", { exact: false }).waitFor();
            const cut = await card.evaluate((el) =>
              [...el.querySelectorAll('[data-testid="pet-age-line"], dd')]
                .filter((e) => e.scrollWidth > e.clientWidth + 1)
                .map((e) => e.textContent),
            );
            assertEqual(cut, [], "texts cut on the card");
            await card.scrollIntoViewIfNeeded();
            await screenshot(page, "pets-card-390-light");

            await card.getByRole("button", { name: "編輯檔案" }).click();
            const dialog = page.getByRole("dialog");
            await dialog.getByRole("heading", { name: `編輯「${name}」` }).waitFor();
            for (const width of [390, 1280]) {
              await page.setViewportSize({ width, height: 844 });
              const past = await textPast(dialog, "h2");
              assert(past <= 0.5, `${width} px: the title runs ${past} px past its box or the dialog`);
              for (const scheme of ["light", "dark"]) {
                await showScheme(page, scheme);
                await screenshot(page, `pets-edit-long-name-${width}-${scheme}`);
              }
              await showScheme(page, "light");
            }
            await dialog.getByRole("button", { name: "取消" }).click();
            await dialog.waitFor({ state: "detached" });

            // The quick-log sheet names the pet in a chip beside its title: the chip cuts the name and offers it
            // whole, and the title keeps its one line.
            await page.setViewportSize({ width: 390, height: 844 });
            await page.locator('select[aria-label="目前檢視寵物"]:visible').first().selectOption(pet.body.id);
            await page.getByTestId("quick-log-button").click();
            const sheet = page.getByTestId("quick-log-sheet");
            const header = await sheet.getByRole("heading", { name: "5 秒隨手記" }).evaluate((title) => {
              const range = document.createRange();
              range.selectNodeContents(title);
              const chip = title.nextElementSibling;
              return { titleLines: range.getClientRects().length, chipTitle: chip.getAttribute("title") };
            });
            assertEqual(header, { titleLines: 1, chipTitle: name }, "the sheet's title and its pet chip");
            await screenshot(page, "quick-log-long-name-390-light");
            await sheet.getByRole("button", { name: "關閉" }).click();
            await sheet.waitFor({ state: "detached" });

            // A food's nutrition card draws its own title, the product's name under its brand.
            await page.goto(`${server.baseUrl}/?tab=diet-wiki&token=${server.token}`);
            // Every pet's foods, whichever pet is chosen.
            await page.getByRole("button", { name: "多寵對比矩陣" }).click();
            const row = page.getByTestId("food-row").filter({ hasText: food.body.product_name });
            await row.getByTestId("nutrition-chip").click();
            const nutrition = page.getByRole("dialog", { name: food.body.product_name });
            await nutrition.getByRole("heading", { name: food.body.product_name }).waitFor();
            for (const width of [390, 1280]) {
              await page.setViewportSize({ width, height: 844 });
              const past = await textPast(nutrition, "h2, :has(+ h2) > span");
              assert(past <= 0.5, `${width} px: the food's names run ${past} px past their boxes or the card`);
              for (const scheme of ["light", "dark"]) {
                await showScheme(page, scheme);
                await screenshot(page, `diet-nutrition-long-name-${width}-${scheme}`);
              }
              await showScheme(page, "light");
            }
          },
          { viewport: { width: 390, height: 844 } },
        );
      } finally {
        await api(server, "DELETE", `/pets/${pet.body.id}`);
        await api(server, "DELETE", `/foods/${food.body.id}`);
      }
    },
  ],
  [
    "archives, restores and deletes a pet",
    async (server) =>
      withPage(async (page) => {
        const temp = await api(server, "POST", "/pets", { name: "暫時", species: "rabbit" });
        await page.goto(`${server.baseUrl}/?tab=pets&token=${server.token}`);
        const card = (name) => page.locator('[data-testid="pet-card"]').filter({ hasText: name });
        await card("小丸").waitFor();
        // The card writes the latest weight as the growth table does.
        await card("小丸").getByText("135 g", { exact: true }).waitFor();

        const petPath = `/pets/${await card("小丸").getAttribute("data-pet-id")}`;
        const archive = waitForApi(page, { method: "PATCH", path: petPath });
        await card("小丸").getByRole("button", { name: "彩虹橋歸檔" }).click();
        assertEqual(requestBody(await archive), { status: "archived" }, "archive body");
        await card("小丸").getByText("彩虹橋歸檔", { exact: true }).waitFor();
        const last = page.locator('[data-testid="pet-card"]').last();
        await last.filter({ hasText: "小丸" }).waitFor();
        await screenshot(page, "pets-archived-zh-TW-light");

        const restore = waitForApi(page, { method: "PATCH", path: petPath });
        await card("小丸").getByRole("button", { name: "恢復活躍狀態" }).click();
        assertEqual(requestBody(await restore), { status: "active" }, "restore body");
        await card("小丸").getByText("彩虹橋歸檔", { exact: true }).waitFor({ state: "detached" });

        await card("暫時").getByRole("button", { name: "刪除" }).click();
        const dialog = page.locator('[data-testid="delete-pet-dialog"]');
        await dialog.getByText("確認刪除寵物檔案？").waitFor();
        await screenshot(page, "pets-delete-confirm-zh-TW-light");
        const del = waitForApi(page, { method: "DELETE", path: `/pets/${temp.body.id}` });
        await dialog.getByRole("button", { name: "確定刪除" }).click();
        assertEqual((await del).status(), 204, "delete status");
        await dialog.waitFor({ state: "detached" });
        await card("暫時").waitFor({ state: "detached" });
      }),
  ],
  [
    "switches the language in the settings and the dashboard follows",
    async (server) =>
      withPage(async (page) => {
        try {
          const pets = (await api(server, "GET", "/pets")).body;
          const mochi = pets.find((p) => p.name === "麻糬");
          const today = localDate(new Date());
          const record = await api(server, "POST", `/pets/${mochi.id}/health-records`, {
            record_type: "vaccine",
            title: "三合一疫苗",
            recorded_at: today,
            clinic_name: "苔原動物醫院",
          });
          const intake = await api(server, "POST", `/pets/${mochi.id}/intakes`, {
            recorded_date: today,
            intake_type: "food",
            item_name: "主食罐",
            amount_grams: 85,
            water_ml: 60,
            calories_kcal: 120,
          });
          assertEqual([record.status, intake.status], [201, 201], "dashboard fixtures");
          await page.goto(`${server.baseUrl}/?tab=settings&token=${server.token}`);
          await page.locator('[data-locale="zh-TW"]').waitFor();
          await selectPet(page, "麻糬");
          const patch = waitForApi(page, { method: "PATCH", path: "/settings", body: { settings: { locale: "en-US" } } });
          await page.locator('[data-testid="locale-select"]').selectOption("en-US");
          assertEqual((await patch).status(), 200, "settings PATCH");
          await page.locator('[data-locale="en-US"]').waitFor();
          await page.locator('aside [data-tab="dashboard"]').click();
          await page.getByText("Latest weight").waitFor();
          await page.getByRole("heading", { name: "Recent medical events" }).waitFor();
          assertEqual(await page.locator('[data-testid="latest-weight"]').textContent(), "3.10 kg", "latest weight");
          const recent = page.locator('[data-testid="recent-health"]');
          await recent.getByText("三合一疫苗").waitFor();
          await recent.getByText("Vaccine", { exact: false }).first().waitFor();
          // The day card reads the daily summary: its calories, or 0 while the server has none to give.
          const day = await api(server, "GET", `/pets/${mochi.id}/daily-summary`);
          const calories = day.status === 200 ? day.body.total_calories_kcal : 0;
          await page.locator('[data-testid="day-card"]').getByText(`${calories}`).first().waitFor();
          await screenshot(page, "dashboard-en-US-after-switch");
        } finally {
          await api(server, "PATCH", "/settings", { settings: { locale: "zh-TW" } }).catch(() => {});
        }
      }),
  ],
];
