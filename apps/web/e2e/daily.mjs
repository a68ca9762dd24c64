// End-to-end tests of the daily screen and the phone's quick-log sheet.
import { actAsDesktop, api, assert, assertEqual, screenshot, showScheme, waitForApi, watchForText } from "./harness.mjs";
import {
  UPLOAD_NO_ROOM,
  WRITE_FAILED,
  eachLook,
  localDateIn,
  photoPng,
  refuseUpload,
  refuseWrite,
  requestBody,
  withPage,
} from "./journal.mjs";

async function choosePet(page, name) {
  const picker = page.locator('select[aria-label="目前檢視寵物"]:visible').first();
  const value = await picker.locator("option", { hasText: name }).first().getAttribute("value");
  await picker.selectOption(value);
}

/** The number shown as a ring card's total. */
const ringTotal = async (page, id) => Number(await page.locator(`[data-testid="${id}-total"]`).textContent());

async function waitForRingTotal(page, id, total) {
  await page.waitForFunction(
    ([testId, want]) => Number(document.querySelector(`[data-testid="${testId}-total"]`)?.textContent) === want,
    [id, total],
  );
}

export const dailyTests = [
  [
    "daily: logs a meal from the quick-pick, a drink and a symptom linked to that meal, and the rings move",
    async (server) => {
      const pet = (await api(server, "POST", "/pets", { name: "小橘", species: "cat" })).body;
      assertEqual((await api(server, "POST", "/pets", { name: "小煤", species: "cat" })).status, 201, "second pet");
      assertEqual(
        (await api(server, "POST", `/pets/${pet.id}/weights`, { weight_kg: 4, recorded_at: localDateIn(-1) })).status,
        201,
        "weight",
      );
      const food = await api(server, "POST", "/foods", {
        species: "cat",
        brand: "苔原",
        product_name: "雞肉主食罐",
        food_type: "wet_main",
        kcal_per_100g: 95,
        moisture_pct: 78,
      });
      assertEqual(food.status, 201, "food");
      await withPage(async (page) => {
        await page.goto(`${server.baseUrl}/?tab=daily&token=${server.token}`);
        await page.locator('[data-testid="daily-screen"]').waitFor();
        await choosePet(page, "小橘");
        await page.getByRole("heading", { name: "每日飲食與生理症狀 — 小橘" }).waitFor();
        assert(!(await page.locator('[data-testid="quick-log-button"]').isVisible()), "no quick-log button on a wide window");
        assertEqual(await page.locator('[data-testid="viewed-date"]').inputValue(), localDateIn(0), "viewed date");
        await waitForRingTotal(page, "energy-ring", 0);
        const water = await ringTotal(page, "water-ring");

        // A meal picked from the food library: name, energy and water come from its label.
        const form = page.locator('[data-testid="intake-form"]');
        await form.locator('[data-testid="intake-food"]').selectOption(food.body.id);
        assertEqual(await form.locator('[data-testid="intake-name"]').inputValue(), "苔原 雞肉主食罐", "name from the food");
        await form.locator('[data-testid="intake-grams"]').fill("80");
        assertEqual(await form.locator('[data-testid="intake-kcal"]').inputValue(), "76", "kcal from the label");
        assertEqual(await form.locator('[data-testid="intake-ml"]').inputValue(), "62", "water of a wet food");
        await form.getByText("已依食品標示自動換算：熱量約 76 kcal、濕食含水約 62 ml（可直接手動微調）").waitFor();
        // A meal the server could not store: the form says why and keeps what was typed for another try.
        await refuseWrite(page, "POST", `/pets/${pet.id}/intakes`);
        const refusedMeal = waitForApi(page, { method: "POST", path: `/pets/${pet.id}/intakes`, body: { intake_type: "food" } });
        await form.locator('[data-testid="intake-submit"]').click();
        assertEqual((await refusedMeal).status(), 500, "refused meal");
        const mealRefusal = form.getByRole("alert").filter({ hasText: WRITE_FAILED });
        await mealRefusal.waitFor();
        assertEqual(
          [
            await form.locator('[data-testid="intake-name"]').inputValue(),
            await form.locator('[data-testid="intake-grams"]').inputValue(),
          ],
          ["苔原 雞肉主食罐", "80"],
          "the meal after a refusal",
        );
        // The reason belongs to the pet it was raised for: it goes with a turn to another pet, and a refusal
        // answered after that turn says nothing on the other pet's form.
        const submit = form.locator('[data-testid="intake-submit"]');
        const settled = () =>
          page.waitForFunction(() => {
            const button = document.querySelector('[data-testid="intake-submit"]');
            return button !== null && !button.disabled && !button.hasAttribute("aria-disabled");
          });
        await choosePet(page, "小煤");
        await page.getByRole("heading", { name: "每日飲食與生理症狀 — 小煤" }).waitFor();
        assertEqual(await form.getByRole("alert").count(), 0, "小橘's refusal on 小煤's form");
        await choosePet(page, "小橘");
        await page.getByRole("heading", { name: "每日飲食與生理症狀 — 小橘" }).waitFor();
        let answerLate;
        const lateAsked = new Promise((asked) => {
          void page.route(`**/api/v1/pets/${pet.id}/intakes`, async (route) => {
            if (route.request().method() !== "POST") return route.fallback();
            await page.unroute(`**/api/v1/pets/${pet.id}/intakes`);
            await new Promise((answer) => {
              answerLate = answer;
              asked();
            });
            await route.fulfill({
              status: 500,
              contentType: "application/json",
              body: JSON.stringify({ error: { code: "DATABASE_ERROR", message: WRITE_FAILED, details: null } }),
            });
          });
        });
        const lateMeal = waitForApi(page, { method: "POST", path: `/pets/${pet.id}/intakes`, body: { intake_type: "food" } });
        await submit.click();
        await lateAsked;
        await choosePet(page, "小煤");
        await page.getByRole("heading", { name: "每日飲食與生理症狀 — 小煤" }).waitFor();
        answerLate();
        assertEqual((await lateMeal).status(), 500, "late refused meal");
        await settled();
        assertEqual(await form.getByRole("alert").count(), 0, "a late refusal for 小橘 on 小煤's form");
        await choosePet(page, "小橘");
        await page.getByRole("heading", { name: "每日飲食與生理症狀 — 小橘" }).waitFor();
        const postMeal = waitForApi(page, { method: "POST", path: `/pets/${pet.id}/intakes`, body: { intake_type: "food" } });
        await submit.click();
        const meal = await postMeal;
        assertEqual(meal.status(), 201, "meal");
        assertEqual(await mealRefusal.count(), 0, "the refusal once the meal is stored");
        const mealBody = requestBody(meal);
        assertEqual(
          [
            mealBody.recorded_date,
            mealBody.intake_type,
            mealBody.food_id,
            mealBody.item_name,
            mealBody.amount_grams,
            mealBody.calories_kcal,
            mealBody.water_ml,
          ],
          [localDateIn(0), "food", food.body.id, "苔原 雞肉主食罐", 80, 76, 62],
          "meal body",
        );
        const mealId = (await meal.json()).id;
        await waitForRingTotal(page, "energy-ring", 76);
        await waitForRingTotal(page, "water-ring", water + 62);
        assertEqual(await form.locator('[data-testid="intake-name"]').inputValue(), "", "form cleared after the save");

        // So is a quick drink, in its own card.
        const quickWater = page.locator('[data-testid="quick-water"]');
        await refuseWrite(page, "POST", `/pets/${pet.id}/intakes`);
        const refusedDrink = waitForApi(page, { method: "POST", path: `/pets/${pet.id}/intakes`, body: { water_ml: 50 } });
        await quickWater.getByRole("button", { name: "+50 ml" }).click();
        assertEqual((await refusedDrink).status(), 500, "refused drink");
        const drinkRefusal = quickWater.getByRole("alert").filter({ hasText: WRITE_FAILED });
        await drinkRefusal.waitFor();
        const postDrink = waitForApi(page, { method: "POST", path: `/pets/${pet.id}/intakes` });
        await quickWater.getByRole("button", { name: "+50 ml" }).click();
        assertEqual(requestBody(await postDrink).item_name, "快速補水 50 ml", "quick water body");
        await drinkRefusal.waitFor({ state: "detached" });
        await waitForRingTotal(page, "water-ring", water + 112);
        await page
          .locator('[data-testid="intake-list"]')
          .getByText(`${localDateIn(0)} 飲食與飲水明細（2 筆）`)
          .waitFor();

        // A symptom from the species' chip, linked to the meal.
        const symptoms = page.locator('[data-testid="symptom-form"]');
        const labels = await symptoms.locator("label > span:first-child").allTextContents();
        assertEqual(
          labels.slice(0, 6),
          ["紀錄類型", "項目 / 症狀名稱 *", "時間", "嚴重程度", "數值（選填）", "單位"],
          "symptom fields in order",
        );
        await symptoms.getByRole("button", { name: "+ 嘔吐" }).click();
        await symptoms.locator('[data-testid="symptom-link"]').selectOption(mealId);
        // A photo refused for a full disk: the form says why and keeps the symptom as it was typed.
        await refuseUpload(page);
        await symptoms
          .locator('[data-testid="symptom-file"]')
          .setInputFiles({ name: "vomit.png", mimeType: "image/png", buffer: await photoPng(page, 20) });
        const refusal = symptoms.getByRole("alert").filter({ hasText: UPLOAD_NO_ROOM });
        await refusal.waitFor();
        await screenshot(page, "daily-upload-refused");
        assertEqual(
          [
            await symptoms.locator('[data-testid="symptom-title"]').inputValue(),
            await symptoms.locator('[data-testid="symptom-link"]').inputValue(),
          ],
          ["嘔吐", mealId],
          "symptom after a refusal",
        );
        const postSymptom = waitForApi(page, { method: "POST", path: `/pets/${pet.id}/symptoms` });
        await symptoms.locator('[data-testid="symptom-submit"]').click();
        const symptom = await postSymptom;
        assertEqual(symptom.status(), 201, "symptom");
        await refusal.waitFor({ state: "detached" });
        const symptomBody = requestBody(symptom);
        assertEqual(
          [symptomBody.log_kind, symptomBody.title, symptomBody.severity, symptomBody.linked_intake_id],
          ["symptom", "嘔吐", 2, mealId],
          "symptom body",
        );
        await page.locator('[data-testid="symptom-timeline"]').getByText("關聯飲食：苔原 雞肉主食罐").waitFor();

        await eachLook(page, async (look) => {
          await waitForRingTotal(page, "energy-ring", 76);
          await screenshot(page, `daily-${look}`);
        });

        // A delete the server could not make leaves the row, with the reason beside it; so does a symptom's.
        const drinkRow = page.locator('[data-testid="intake-row"]').filter({ hasText: "快速補水 50 ml" });
        await refuseWrite(page, "DELETE", /\/api\/v1\/intakes\/[^/?]+$/);
        const refusedDelete = waitForApi(page, { method: "DELETE", path: /^\/api\/v1\/intakes\/[^/]+$/ });
        await drinkRow.getByRole("button", { name: "刪除" }).click();
        assertEqual((await refusedDelete).status(), 500, "refused delete");
        await drinkRow.getByRole("alert").filter({ hasText: WRITE_FAILED }).waitFor();
        const vomitRow = page.locator('[data-testid="symptom-row"]').filter({ hasText: "嘔吐" });
        await refuseWrite(page, "DELETE", /\/api\/v1\/symptoms\/[^/?]+$/);
        const refusedSymptomDelete = waitForApi(page, { method: "DELETE", path: /^\/api\/v1\/symptoms\/[^/]+$/ });
        await vomitRow.getByRole("button", { name: "刪除" }).click();
        assertEqual((await refusedSymptomDelete).status(), 500, "refused symptom delete");
        await vomitRow.getByRole("alert").filter({ hasText: WRITE_FAILED }).waitFor();
        // The next try starts clean.
        assertEqual(await drinkRow.getByRole("alert").count(), 0, "the first row's reason after another try");
        await screenshot(page, "daily-delete-refused");

        // A refused CSV says why under the screen's heading.
        await page.route(
          `**/api/v1/pets/${pet.id}/export/intakes.csv`,
          (route) =>
            route.fulfill({
              status: 404,
              contentType: "application/json",
              body: JSON.stringify({ error: { code: "NOT_FOUND", message: "找不到該寵物檔案", details: null } }),
            }),
          { times: 1 },
        );
        await page.locator('[data-testid="intakes-csv"]').click();
        await page.locator('[data-testid="daily-screen"] > [role="alert"]').filter({ hasText: "找不到該寵物檔案" }).waitFor();
      });
    },
  ],
  [
    "daily and calendar: at 07:30 on 1 March in Taipei both open on that day, and a quick drink is stored on it",
    async (server) => {
      const pet = (await api(server, "POST", "/pets", { name: "晨晨", species: "cat" })).body;
      // Something on the morning's own date for the calendar's day list to show.
      const symptom = await api(server, "POST", `/pets/${pet.id}/symptoms`, {
        recorded_date: "2027-03-01",
        recorded_time: "07:10",
        log_kind: "symptom",
        title: "清晨嘔吐",
        severity: 2,
      });
      assertEqual(symptom.status, 201, "symptom of the morning");
      await withPage(
        async (page) => {
          // 23:30 UTC on 28 February is 07:30 on 1 March in Taipei.
          await page.clock.setFixedTime(new Date("2027-02-28T23:30:00Z"));
          await page.goto(`${server.baseUrl}/?tab=daily&token=${server.token}`);
          await choosePet(page, "晨晨");
          await page.getByRole("heading", { name: "每日飲食與生理症狀 — 晨晨" }).waitFor();
          assertEqual(await page.locator('[data-testid="viewed-date"]').inputValue(), "2027-03-01", "viewed date");
          await page
            .locator('[data-testid="quick-water"]')
            .getByText("點擊即可直接記入 2027-03-01 飲水總量", { exact: false })
            .waitFor();

          const postDrink = waitForApi(page, { method: "POST", path: `/pets/${pet.id}/intakes`, body: { water_ml: 30 } });
          await page.locator('[data-testid="quick-water"]').getByRole("button", { name: "+30 ml" }).click();
          assertEqual((await postDrink).status(), 201, "quick drink");
          const stored = (await api(server, "GET", `/pets/${pet.id}/intakes`)).body;
          assertEqual(
            stored.map((i) => [i.recorded_date, i.recorded_time, i.item_name]),
            [["2027-03-01", "07:30", "快速補水 30 ml"]],
            "stored drink",
          );
          await page.locator('[data-testid="intake-list"]').getByText("2027-03-01 飲食與飲水明細（1 筆）").waitFor();

          await page.locator('aside [data-tab="calendar"]').click();
          await page.getByText("2027-03-01 當日行程與紀錄（1 筆）").waitFor();
          await page.locator('[data-testid="day-events"]').getByText("清晨嘔吐").waitFor();
          const chosen = page.locator('[data-testid="calendar-cell"][aria-pressed="true"]');
          assertEqual(await chosen.getAttribute("data-date"), "2027-03-01", "chosen day");
          assertEqual(await chosen.locator("span.bg-teal-700").textContent(), "1", "today's mark");
          assertEqual(await page.getByLabel("快速跳轉日期").inputValue(), "2027-03-01", "jump input");
          // "今天" comes back to the same local day from another month.
          await page.locator('[data-testid="calendar-prev"]').click();
          await page.getByText("2027-02-01 當日行程與紀錄").waitFor();
          await page.getByRole("button", { name: "今天", exact: true }).click();
          await page.getByText("2027-03-01 當日行程與紀錄（1 筆）").waitFor();
        },
        { timezoneId: "Asia/Taipei" },
      );
    },
  ],
  [
    "daily and dashboard: at 00:43 in Taipei the overview counts the drink logged on the daily screen",
    async (server) => {
      const pet = (await api(server, "POST", "/pets", { name: "夜貓", species: "cat" })).body;
      const weight = await api(server, "POST", `/pets/${pet.id}/weights`, { weight_kg: 4.5, recorded_at: "2027-03-01" });
      assertEqual(weight.status, 201, "weight");
      await withPage(
        async (page) => {
          // 16:43 UTC on 1 March is 00:43 on 2 March in Taipei: the server's own day is still the 1st.
          await page.clock.setFixedTime(new Date("2027-03-01T16:43:00Z"));
          await page.goto(`${server.baseUrl}/?tab=daily&token=${server.token}`);
          await choosePet(page, "夜貓");
          await page.getByRole("heading", { name: "每日飲食與生理症狀 — 夜貓" }).waitFor();
          const postDrink = waitForApi(page, { method: "POST", path: `/pets/${pet.id}/intakes`, body: { water_ml: 30 } });
          await page.locator('[data-testid="quick-water"]').getByRole("button", { name: "+30 ml" }).click();
          const drink = await postDrink;
          assertEqual([drink.status(), requestBody(drink).recorded_date], [201, "2027-03-02"], "drink");
          await waitForRingTotal(page, "water-ring", 30);

          const summaryPath = `/pets/${pet.id}/daily-summary`;
          const dashboardSummary = waitForApi(page, { path: summaryPath });
          await page.locator('aside [data-tab="dashboard"]').click();
          const asked = new URL((await dashboardSummary).url()).searchParams.get("date");
          assertEqual(asked, "2027-03-02", "the day the dashboard asks for");
          const dayCard = page.locator('[data-testid="day-card"]');
          await dayCard.getByText("30/ 225 ml", { exact: true }).waitFor();
        },
        { timezoneId: "Asia/Taipei" },
      );
    },
  ],
  [
    "daily: a screen left open over midnight in Los Angeles follows the new day; a date the user chose stays",
    async (server) => {
      const pet = (await api(server, "POST", "/pets", { name: "晚睡", species: "cat" })).body;
      await withPage(
        async (page) => {
          // 23:58:30 on 14 January in Los Angeles (UTC-8); the page's timers follow the faked clock. On the
          // desktop: a phone's session would end after a day without a word.
          await page.clock.install({ time: new Date("2027-01-15T07:58:30Z") });
          await actAsDesktop(page, server);
          await page.goto(`${server.baseUrl}/?tab=daily`);
          await choosePet(page, "晚睡");
          await page.getByRole("heading", { name: "每日飲食與生理症狀 — 晚睡" }).waitFor();
          const viewed = page.locator('[data-testid="viewed-date"]');
          const mealTime = page.locator('[data-testid="intake-form"] input[type="time"]');
          assertEqual([await viewed.inputValue(), await mealTime.inputValue()], ["2027-01-14", "23:58"], "at opening");

          // The press waits for the screen to say the new day: a press before that records the day it shows.
          await page.clock.fastForward("02:30");
          await page.waitForFunction(() => document.querySelector('[data-testid="viewed-date"]')?.value === "2027-01-15");
          // The form's time follows in the render after the day's (an effect of the new day): waited for, not read
          // at once.
          await page
            .waitForFunction(() => document.querySelector('[data-testid="intake-form"] input[type="time"]')?.value === "00:01")
            .catch(async () =>
              assertEqual(await mealTime.inputValue(), "00:01", "the meal's time from the clock follows the day too"),
            );
          await page
            .locator('[data-testid="quick-water"]')
            .getByText("點擊即可直接記入 2027-01-15 飲水總量", { exact: false })
            .waitFor();
          const postDrink = waitForApi(page, { method: "POST", path: `/pets/${pet.id}/intakes`, body: { water_ml: 30 } });
          await page.locator('[data-testid="quick-water"]').getByRole("button", { name: "+30 ml" }).click();
          const drink = requestBody(await postDrink);
          assertEqual([drink.recorded_date, drink.recorded_time], ["2027-01-15", "00:01"], "drink at 00:01");

          // A day the user chose is kept over the next midnight.
          await viewed.fill("2027-01-10");
          await page.clock.fastForward("24:00:00");
          const postChosen = waitForApi(page, { method: "POST", path: `/pets/${pet.id}/intakes`, body: { water_ml: 50 } });
          await page.locator('[data-testid="quick-water"]').getByRole("button", { name: "+50 ml" }).click();
          assertEqual(requestBody(await postChosen).recorded_date, "2027-01-10", "drink on the chosen day");
          assertEqual(await viewed.inputValue(), "2027-01-10", "the chosen day after midnight");
        },
        { timezoneId: "America/Los_Angeles" },
      );
    },
  ],
  [
    "calendar and care: screens left open over midnight in Los Angeles mark the new day and read a task due on it as due today, with no reload",
    async (server) => {
      const pet = (await api(server, "POST", "/pets", { name: "跨日", species: "cat" })).body;
      const task = await api(server, "POST", "/schedules", {
        pet_id: pet.id,
        title: "跨日任務",
        category: "other",
        interval_days: 7,
        next_due_date: "2027-01-15",
      });
      assertEqual(task.status, 201, "fixture task");
      try {
        const found = [];
        for (const tab of ["calendar", "care"]) {
          await withPage(
            async (page) => {
              // 23:59 on 14 January in Los Angeles (UTC-8); the page's timers follow the faked clock.
              await page.clock.install({ time: new Date("2027-01-15T07:59:00Z") });
              await actAsDesktop(page, server);
              await page.goto(`${server.baseUrl}/?tab=${tab}`);
              await page.locator(`[data-active-tab="${tab}"]`).waitFor();
              const read =
                tab === "calendar"
                  ? async () => {
                      await page.locator('[data-testid="calendar-cell"]').first().waitFor();
                      return page.evaluate(() => {
                        const cells = [...document.querySelectorAll('[data-testid="calendar-cell"]')];
                        const marked = cells.find((c) => c.firstElementChild?.classList.contains("bg-teal-700"));
                        const chosen = cells.find((c) => c.getAttribute("aria-pressed") === "true");
                        return `today ${marked?.dataset.date}, chosen ${chosen?.dataset.date}`;
                      });
                    }
                  : async () => {
                      const card = page.locator('[data-testid="schedule-card"]').filter({ hasText: "跨日任務" });
                      await card.waitFor();
                      return (await card.getByText(/^(今天到期|下次：.*)$/).textContent()) ?? "";
                    };
              found.push([tab, "23:59", await read()]);
              await page.clock.fastForward("02:00");
              await page.clock.runFor(1000);
              found.push([tab, "00:01", await read()]);
            },
            { timezoneId: "America/Los_Angeles" },
          );
        }
        assertEqual(
          found,
          [
            ["calendar", "23:59", "today 2027-01-14, chosen 2027-01-14"],
            ["calendar", "00:01", "today 2027-01-15, chosen 2027-01-15"],
            ["care", "23:59", "下次：2027-01-15"],
            ["care", "00:01", "今天到期"],
          ],
          "[screen, local time, what it shows]",
        );
      } finally {
        await api(server, "DELETE", `/schedules/${task.body.id}`);
        await api(server, "DELETE", `/pets/${pet.id}`);
      }
    },
  ],
  [
    "forms left open over local midnight: a date field still on the day it opened on turns to the new day, one the household chose stays",
    async (server) => {
      const pet = (await api(server, "POST", "/pets", { name: "跨日表單", species: "cat" })).body;
      // [screen, sub-tab, the date field, a date typed into it before midnight (else none)].
      const fields = [
        ["growth", null, '[data-testid="weight-form"] input[type="date"]', null],
        ["growth", "health", '[data-testid="health-form"] input[name="recorded_at"]', null],
        ["growth", "labs", '[data-testid="lab-form"] input[name="recorded_at"]', null],
        ["care", null, '[data-testid="schedule-due"]', null],
        ["diary", null, '[data-testid="diary-form"] input[type="date"]', null],
        ["finance", null, '[data-testid="expense-form"] input[type="date"]', null],
        ["finance", null, '[data-testid="expense-form"] input[type="date"]', "2027-01-10"],
      ];
      const found = [];
      try {
        for (const [tab, sub, field, typed] of fields) {
          await withPage(
            async (page) => {
              // 23:59 on 14 January in Los Angeles (UTC-8), as above.
              await page.clock.install({ time: new Date("2027-01-15T07:59:00Z") });
              await actAsDesktop(page, server);
              await page.goto(`${server.baseUrl}/?tab=${tab}`);
              await page.locator(`[data-active-tab="${tab}"]`).waitFor();
              await choosePet(page, "跨日表單");
              if (sub) await page.locator(`[data-subtab="${sub}"]`).click();
              const input = page.locator(field);
              if (typed) await input.fill(typed);
              const before = await input.inputValue();
              await page.clock.fastForward("02:00");
              await page.clock.runFor(1000);
              found.push([`${tab}${sub ? `/${sub}` : ""}${typed ? " (chosen)" : ""}`, before, await input.inputValue()]);
            },
            { timezoneId: "America/Los_Angeles" },
          );
        }
      } finally {
        await api(server, "DELETE", `/pets/${pet.id}`);
      }
      assertEqual(
        found,
        fields.map(([tab, sub, , typed]) => [
          `${tab}${sub ? `/${sub}` : ""}${typed ? " (chosen)" : ""}`,
          typed ?? "2027-01-14",
          typed ?? "2027-01-15",
        ]),
        "[form, its date at 23:59, at 00:01]",
      );
    },
  ],
  [
    "finance: a purchase to compare typed before local midnight and saved after it is recorded on the day of the save",
    async (server) => {
      let made = null;
      try {
        await withPage(
          async (page) => {
            // 23:59 on 14 January in Los Angeles (UTC-8), as above.
            await page.clock.install({ time: new Date("2027-01-15T07:59:00Z") });
            await actAsDesktop(page, server);
            await page.goto(`${server.baseUrl}/?tab=finance`);
            await page.locator('[data-subtab="compare"]').click();
            const form = page.getByTestId("compare-form");
            await form.locator('input[name="product_name"]').fill("跨日貓砂");
            await form.locator('input[name="unit_weight_grams"]').fill("2500");
            await form.locator('input[name="total_price"]').fill("300");
            await page.clock.fastForward("02:00");
            await page.clock.runFor(1000);
            const saved = waitForApi(page, { method: "POST", path: "/price-comparisons" });
            await form.getByTestId("compare-submit").click();
            const reply = await saved;
            assertEqual(reply.status(), 201, "the comparison's save");
            made = await reply.json();
            assertEqual(requestBody(reply).recorded_at, "2027-01-15", "the day the comparison is recorded on");
          },
          { timezoneId: "America/Los_Angeles" },
        );
      } finally {
        if (made?.id) await api(server, "DELETE", `/price-comparisons/${made.id}`);
      }
    },
  ],
  [
    "quick-log: on a phone, logs a weight, a symptom and a photo through the sheet, and a fired weight alert stays until read",
    async (server) =>
      withPage(
        async (page) => {
          const pet =
            (await api(server, "GET", "/pets")).body.find((p) => p.name === "小橘") ??
            (await api(server, "POST", "/pets", { name: "小橘", species: "cat" })).body;
          const alert = await api(server, "POST", `/pets/${pet.id}/weight-alerts`, {
            alert_mode: "fixed_gte",
            threshold_value: 4.5,
            window_days: 90,
            message: "體重達標",
          });
          assertEqual(alert.status, 201, "alert rule");
          if (!(await api(server, "GET", "/pets")).body.some((p) => p.name === "小白"))
            assertEqual(
              (await api(server, "POST", "/pets", { name: "小白", species: "rabbit", weight_unit: "g" })).status,
              201,
              "pet in grams",
            );
          // The page's timers run as usual; the test moves them on past a save to see what the sheet does later.
          await page.clock.install();
          await page.goto(`${server.baseUrl}/?tab=calendar&token=${server.token}`);
          await choosePet(page, "小橘");
          const button = page.locator('[data-testid="quick-log-button"]');
          const sheet = page.locator('[data-testid="quick-log-sheet"]');
          const open = async (mode) => {
            await button.click();
            await sheet.locator(`[data-mode="${mode}"]`).click();
          };

          await open("weight");
          await sheet.getByText("今日體重（kg）").waitFor();
          await sheet.locator('[data-testid="quick-weight"]').fill("4.6");
          for (const scheme of ["dark", "light"]) {
            await showScheme(page, scheme);
            await screenshot(page, `quick-log-weight-mobile-${scheme}`);
          }
          const SHEET = '[data-testid="quick-log-sheet"]';
          const postWeight = waitForApi(page, { method: "POST", path: `/pets/${pet.id}/weights`, body: { weight_kg: 4.6 } });
          const alertShown = await watchForText(page, SHEET, "體重達標");
          await sheet.locator('[data-testid="quick-submit"]').click();
          const weight = await postWeight;
          assertEqual(weight.status(), 201, "weight");
          const weightBody = requestBody(weight);
          assertEqual(
            [weightBody.weight_kg, weightBody.recorded_at, weightBody.source_type],
            [4.6, localDateIn(0), "home"],
            "weight body",
          );
          // The fired rule is still there to read once the page's clock has run well past the close that
          // follows a save firing nothing.
          await alertShown();
          await page.clock.runFor(3000);
          assert(await sheet.isVisible(), "the sheet closed by itself with a fired weight alert in it");
          const warning = sheet.getByRole("alert");
          assertEqual(
            (await warning.innerText()).split("\n").filter(Boolean),
            ["觸發體重預警", "• 體重達標（目前 4.60 kg）"],
            "the warning of the fired rule",
          );
          assert(await sheet.getByRole("status").filter({ hasText: "已記錄體重！" }).isVisible(), "the saved note beside it");
          for (const scheme of ["dark", "light"]) {
            await showScheme(page, scheme);
            await screenshot(page, `quick-log-weight-alert-mobile-${scheme}`);
          }
          // A look at another mode keeps it; the next save replaces it, and a weight firing nothing closes the sheet.
          await sheet.locator('[data-mode="symptom"]').click();
          assert(await warning.isVisible(), "the warning left on a change of mode");
          await sheet.locator('[data-mode="weight"]').click();
          await sheet.locator('[data-testid="quick-weight"]').fill("4.7");
          const secondWeight = waitForApi(page, { method: "POST", path: `/pets/${pet.id}/weights`, body: { weight_kg: 4.7 } });
          const savedNote = await watchForText(page, SHEET, "已記錄體重！");
          await sheet.locator('[data-testid="quick-submit"]').click();
          assertEqual((await secondWeight).status(), 201, "second weight");
          await savedNote();
          await sheet.waitFor({ state: "detached" });

          // A weight whose answer comes after the sheet was closed brings the sheet back with what it fired.
          assertEqual((await api(server, "POST", `/weight-alerts/${alert.body.id}/reset`)).status, 200, "rule reset");
          let release;
          const held = new Promise((resolve) => (release = resolve));
          const weightsUrl = `**/api/v1/pets/${pet.id}/weights`;
          await page.route(weightsUrl, async (route) => {
            if (route.request().method() === "POST") await held;
            await route.continue();
          });
          await open("weight");
          await sheet.locator('[data-testid="quick-weight"]').fill("4.8");
          const lateWeight = waitForApi(page, { method: "POST", path: `/pets/${pet.id}/weights`, body: { weight_kg: 4.8 } });
          await sheet.locator('[data-testid="quick-submit"]').click();
          await sheet.getByRole("button", { name: "關閉" }).click();
          await sheet.waitFor({ state: "detached" });
          // Meanwhile the household turns to a pet weighed in grams: the warning still names the pet it fired
          // for, in that pet's unit.
          await choosePet(page, "小白");
          await sheet.waitFor({ state: "detached" });
          release();
          assertEqual((await lateWeight).status(), 201, "weight answered after the close");
          await sheet.getByRole("alert").waitFor();
          assertEqual(
            (await sheet.getByRole("alert").innerText()).split("\n").filter(Boolean),
            ["觸發體重預警（小橘）", "• 體重達標（目前 4.80 kg）"],
            "the warning of a weight answered after a turn to another pet",
          );
          await sheet.getByRole("button", { name: "關閉" }).click();
          await sheet.waitFor({ state: "detached" });
          await page.unroute(weightsUrl);
          await choosePet(page, "小橘");

          await open("symptom");
          await sheet.locator('[data-testid="quick-submit"]').click();
          await sheet.getByText("請點選快捷標籤或輸入症狀／觀察項目").waitFor();
          await sheet.getByRole("button", { name: "軟便", exact: true }).click();
          const postSymptom = waitForApi(page, { method: "POST", path: `/pets/${pet.id}/symptoms` });
          const symptomNote = await watchForText(page, SHEET, "已記錄生理觀察！");
          await sheet.locator('[data-testid="quick-submit"]').click();
          const symptomBody = requestBody(await postSymptom);
          assertEqual(
            [symptomBody.log_kind, symptomBody.title, symptomBody.severity, symptomBody.recorded_date],
            ["stool", "軟便", 2, localDateIn(0)],
            "symptom body",
          );
          await symptomNote();
          await sheet.waitFor({ state: "detached" });

          // Listened for before the sheet opens: a chooser opened before the listening reached the browser is missed.
          const chooser = page.waitForEvent("filechooser", { timeout: 30_000 });
          chooser.catch(() => {});
          await open("photo");
          const upload = waitForApi(page, { method: "POST", path: "/uploads" });
          await sheet.getByTestId("quick-photo-pick").press("Enter");
          await (await chooser).setFiles({ name: "snack.png", mimeType: "image/png", buffer: await photoPng(page, 95) });
          assertEqual((await upload).status(), 201, "photo upload");
          await sheet.getByAltText("預覽相片").waitFor();
          // The picker gives its place, and its focus, to the preview's button.
          assertEqual(
            await page.evaluate(() => document.activeElement.getAttribute("aria-label")),
            "移除相片",
            "focus after the upload",
          );
          await sheet.locator('[data-testid="quick-photo-caption"]').fill(" 偷吃零食被抓到 ");
          await screenshot(page, "quick-log-photo-mobile-light");
          const postDiary = waitForApi(page, { method: "POST", path: "/diary" });
          const diaryNote = await watchForText(page, SHEET, "已存入相片日記！");
          await sheet.locator('[data-testid="quick-submit"]').click();
          const diary = await postDiary;
          assertEqual(diary.status(), 201, "diary");
          const diaryBody = requestBody(diary);
          assertEqual(
            [diaryBody.pet_id, diaryBody.entry_date, diaryBody.caption, diaryBody.tags, diaryBody.photo_urls.length],
            [pet.id, localDateIn(0), "偷吃零食被抓到", ["手機隨手記"], 1],
            "diary body",
          );
          await diaryNote();
          await sheet.waitFor({ state: "detached" });
        },
        { viewport: { width: 390, height: 844 } },
      ),
  ],
  [
    "daily and quick-log: grams or water typed with a mark the field drops (4,5) fill nothing from the food's label and take no step",
    async (server) => {
      assertEqual((await api(server, "POST", "/pets", { name: "刻度貓", species: "cat" })).status, 201, "pet");
      const food = await api(server, "POST", "/foods", {
        species: "cat",
        brand: "刻度",
        product_name: "主食罐",
        food_type: "wet_main",
        kcal_per_100g: 95,
        moisture_pct: 78,
      });
      assertEqual(food.status, 201, "food");
      const refusalBeside = (field) => field.locator("xpath=..").locator('[data-testid="number-refusal"]');
      await withPage(async (page) => {
        await page.goto(`${server.baseUrl}/?tab=daily&token=${server.token}`);
        await choosePet(page, "刻度貓");
        await page.getByRole("heading", { name: "每日飲食與生理症狀 — 刻度貓" }).waitFor();
        const form = page.locator('[data-testid="intake-form"]');
        const [picker, grams, kcal, ml] = ["intake-food", "intake-grams", "intake-kcal", "intake-ml"].map((id) =>
          form.locator(`[data-testid="${id}"]`),
        );
        const filled = async () => [
          await kcal.inputValue(),
          await ml.inputValue(),
          await form.locator('[data-testid="estimate-note"]').allInnerTexts(),
        ];
        await picker.selectOption(food.body.id);
        await grams.click();
        await page.keyboard.type("4");
        await form.getByText("熱量約 4 kcal、濕食含水約 3 ml", { exact: false }).waitFor();
        // 4,5 g keeps what the 4 gave, as emptied grams do; read as 45 g it would give 43 kcal and 35 ml.
        await page.keyboard.type(",5");
        await refusalBeside(grams).waitFor();
        assertEqual(await filled(), ["4", "3", []], "energy, water and note beside 4,5 g");
        // The food picked again fills nothing from the refused grams.
        await kcal.fill("");
        await ml.fill("");
        await picker.selectOption("");
        await picker.selectOption(food.body.id);
        assertEqual(await filled(), ["", "", []], "the food picked again beside 4,5 g");
        await eachLook(page, async (look) => {
          await grams.scrollIntoViewIfNeeded();
          await screenshot(page, `daily-intake-grams-refused-${look}`);
        });
        // Taken back to what was meant, the grams count again.
        await grams.press("Backspace");
        await page.keyboard.type(".5");
        await form.getByText("熱量約 4 kcal、濕食含水約 4 ml", { exact: false }).waitFor();
        assertEqual([await kcal.inputValue(), await ml.inputValue()], ["4", "4"], "energy and water for 4.5 g");
        // Through an input method too, whose value the field hears of before the text is committed.
        await grams.fill("");
        await grams.click();
        const cdp = await page.context().newCDPSession(page);
        await cdp.send("Input.imeSetComposition", { text: "４，５", selectionStart: 3, selectionEnd: 3 });
        await cdp.send("Input.insertText", { text: "４，５" });
        await refusalBeside(grams).waitFor();
        assertEqual(await filled(), ["4", "4", []], "energy, water and note beside ４，５ g from an input method");

        // The quick-log sheet, on a phone.
        await page.setViewportSize({ width: 390, height: 844 });
        const sheet = page.locator('[data-testid="quick-log-sheet"]');
        await page.locator('[data-testid="quick-log-button"]').click();
        await sheet.locator('[data-mode="intake"]').click();
        await sheet.locator('[data-testid="quick-food"]').selectOption(food.body.id);
        const quickGrams = sheet.locator('[data-testid="quick-grams"]');
        await quickGrams.click();
        await page.keyboard.type("4,5");
        await refusalBeside(quickGrams).waitFor();
        assertEqual(
          [
            await sheet.locator('[data-testid="quick-kcal"]').inputValue(),
            await sheet.locator('[data-testid="quick-ml"]').inputValue(),
          ],
          ["4", "3"],
          "the sheet's energy and water beside 4,5 g",
        );
        // The turn to water takes the refused grams away, and stays.
        const waterMode = sheet.getByRole("button", { name: "純飲水補給" });
        await waterMode.click();
        assertEqual(await waterMode.getAttribute("aria-pressed"), "true", "water mode after a turn from refused grams");
        // A step of water is not added to refused water; once corrected it is.
        const water = sheet.locator('[data-testid="quick-water-ml"]');
        await water.fill("");
        await water.click();
        await page.keyboard.type("4,5");
        await refusalBeside(water).waitFor();
        const step = sheet.getByRole("button", { name: "+50 ml" });
        assertEqual([await step.isDisabled(), await water.inputValue()], [true, "45"], "the +50 ml step beside 4,5 ml");
        for (const scheme of ["light", "dark"]) {
          await showScheme(page, scheme);
          await screenshot(page, `quick-log-water-refused-mobile-${scheme}`);
        }
        await water.press("Backspace");
        await refusalBeside(water).waitFor({ state: "detached" });
        await step.click();
        assertEqual(await water.inputValue(), "54", "4 ml and a step of 50");
      });
    },
  ],
];
