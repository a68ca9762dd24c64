// End-to-end tests of the dashboard's species cards and day card. The lab results, symptoms and daily
// summary are answered by the page's own stand-ins of those endpoints, so the cards are checked against
// known replies, failures included.
import { api, assertEqual, openBrowser, screenshot } from "./harness.mjs";

const lab = (metric_code, value, unit, recorded_at, created_at) => ({
  id: `L-${metric_code}-${created_at}`,
  pet_id: "",
  health_record_id: null,
  recorded_at,
  metric_code,
  metric_name: "",
  value,
  unit,
  ref_low: null,
  ref_high: null,
  clinic_name: null,
  notes: null,
  created_at,
  updated_at: created_at,
});

const symptom = (title, recorded_date, notes = null) => ({
  id: `S-${title}`,
  pet_id: "",
  recorded_date,
  recorded_time: null,
  log_kind: "symptom",
  title,
  severity: 1,
  numeric_value: null,
  unit: null,
  linked_intake_id: null,
  linked_intake_name: null,
  attachment_urls: [],
  notes,
  created_at: `${recorded_date}T08:00:00.000Z`,
});

const summary = (fields) => ({
  date: "2025-06-10",
  total_calories_kcal: 0,
  target_calories_kcal: 0,
  total_water_ml: 0,
  target_water_ml: 0,
  total_food_grams: 0,
  intake_count: 0,
  last_intake_date: null,
  days_since_last_intake: null,
  ...fields,
});

/** Answers GET /pets/{id}/{what} for one pet with a JSON body, or a failure status without one. */
async function answer(page, petId, what, body, status = 200) {
  await page.route(
    (url) => url.pathname === `/api/v1/pets/${petId}/${what}`,
    (route) => route.fulfill({ status, contentType: "application/json", body: status === 200 ? JSON.stringify(body) : "" }),
  );
}

async function showPet(page, server, petId) {
  await page.goto(`${server.baseUrl}/?tab=dashboard&token=${server.token}`);
  const picker = page.locator('aside select[aria-label="目前檢視寵物"]');
  await picker.waitFor();
  await picker.selectOption(petId);
  await page.locator('[data-testid="pet-profile-card"]').waitFor();
}

export const dashboardTests = [
  [
    "the dashboard's spotlight, insect length and day card follow their queries, and failed ones say why",
    async (server) => {
      const made = [];
      const pet = async (body) => {
        const res = await api(server, "POST", "/pets", body);
        assertEqual(res.status, 201, `fixture pet ${body.name}`);
        made.push(res.body.id);
        return res.body.id;
      };
      const browser = await openBrowser();
      try {
        const { page } = browser;
        const hamster = await pet({ name: "看板倉鼠", species: "hamster" });
        const insect = await pet({ name: "看板甲蟲", species: "insect" });
        const cat = await pet({ name: "看板貓", species: "cat" });

        // A "metric" species with both kinds: the newest result by date, named by the species' preset.
        await answer(page, hamster, "lab-results", [
          lab("HUM", 55, "%", "2025-06-09", "2025-06-09T09:00:00.000Z"),
          lab("TEMP", 23.5, "°C", "2025-06-09", "2025-06-09T10:00:00.000Z"),
        ]);
        await answer(page, hamster, "symptoms", [symptom("滾輪活動下降", "2025-06-10")]);
        await answer(
          page,
          hamster,
          "daily-summary",
          summary({
            intake_count: 3,
            total_food_grams: 12.5,
            total_water_ml: 8,
            last_intake_date: "2025-06-10",
            days_since_last_intake: 0,
          }),
        );
        await showPet(page, server, hamster);
        const spotlight = page.locator('[data-testid="spotlight"]');
        await spotlight.getByText("環境溫度").waitFor();
        await spotlight.getByText("23.5 °C").waitFor();
        await spotlight.getByText("量測於 2025-06-09（共 2 筆數值）").waitFor();
        const day = page.locator('[data-testid="day-card"]');
        await day.getByText("今日已紀錄").waitFor();
        await day.getByText("上次日期：2025-06-10").waitFor();
        await day.getByText("(12.5 g / 8 ml)").waitFor();
        await screenshot(page, "dashboard-hamster-zh-TW-light");
        await spotlight.click();
        await page.locator('[data-active-tab="growth"]').waitFor();

        // An insect without weights shows its newest body length.
        await answer(page, insect, "lab-results", [
          lab("LEN", 61, "mm", "2025-05-01", "2025-05-01T08:00:00.000Z"),
          lab("LEN", 68, "mm", "2025-06-01", "2025-06-01T08:00:00.000Z"),
          lab("TEMP", 22, "°C", "2025-06-05", "2025-06-05T08:00:00.000Z"),
        ]);
        await answer(page, insect, "symptoms", []);
        await showPet(page, server, insect);
        const weightCard = page.locator('[data-testid="weight-card"]');
        await weightCard.getByText("最新成蟲體長").waitFor();
        await weightCard.getByText("68 mm").waitFor();
        await weightCard.getByText("量測於 2025-06-01").waitFor();

        // Failed queries say why: no empty texts or zeros, and no totals of other queries in the summary's place.
        for (const what of ["lab-results", "symptoms", "daily-summary"]) await answer(page, cat, what, null, 500);
        await showPet(page, server, cat);
        await day.getByTestId("read-failure").filter({ hasText: "請求失敗 (500)" }).waitFor();
        await page.getByTestId("read-failure").filter({ hasText: "請求失敗 (500)" }).nth(1).waitFor();
        for (const text of ["/ 0 kcal", "/ 0 ml", "0%", "0 筆"]) {
          assertEqual(await page.locator("main").getByText(text, { exact: false }).count(), 0, `"${text}" of failed reads`);
        }
        await screenshot(page, "dashboard-failed-queries-zh-TW-light");
      } finally {
        await browser.close();
        for (const id of made) await api(server, "DELETE", `/pets/${id}`);
      }
    },
  ],
];
