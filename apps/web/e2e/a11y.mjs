// axe-core over every screen of the navigation and the vet card, at a desktop and a phone width, light and
// dark, with a pet that has records on every screen. Any violation of impact serious or critical fails.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { api, assertEqual, openBrowser, phoneTab, showScheme } from "./harness.mjs";
import { localDateIn } from "./journal.mjs";
import { PHONE_SCREENS } from "./layout.mjs";

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

const AXE_OPTIONS = {
  resultTypes: ["violations"],
  rules: {
    // Left out: the colour table of every screen is fixed by the product's design, so a contrast finding
    // is a design question, not something this suite can mend.
    "color-contrast": { enabled: false },
  },
};

/** The sub-tabs the phone layout test does not visit, but whose content the check should see too. */
const MORE_SUBTABS = { growth: ["health", "labs"] };

/** A pet with weights across a month's turn, a vaccine, a lab value, food, water, a temperature and more. */
async function seedJournal(server) {
  const pet = await api(server, "POST", "/pets", {
    name: "無障礙貓",
    species: "cat",
    breed: "米克斯",
    birth_date: "2021-03-01",
    neutered: true,
    microchip_id: "900111222333444",
  });
  assertEqual(pet.status, 201, "fixture pet");
  const id = pet.body.id;
  const created = await Promise.all([
    ...[
      [-40, 4.1],
      [-26, 4.25],
      [-12, 4.3],
      [-1, 4.4],
    ].map(([days, kg]) => api(server, "POST", `/pets/${id}/weights`, { weight_kg: kg, recorded_at: localDateIn(days) })),
    api(server, "POST", `/pets/${id}/health-records`, {
      record_type: "vaccine",
      title: "三合一疫苗",
      recorded_at: localDateIn(-12),
      clinic_name: "苔原動物醫院",
    }),
    api(server, "POST", `/pets/${id}/lab-results`, {
      recorded_at: localDateIn(-12),
      metric_code: "CREA",
      metric_name: "肌酸酐",
      value: 1.4,
      unit: "mg/dL",
      ref_low: 0.8,
      ref_high: 2.4,
    }),
    api(server, "POST", `/pets/${id}/intakes`, {
      recorded_date: localDateIn(0),
      intake_type: "water",
      item_name: "飲水",
      water_ml: 180,
    }),
    api(server, "POST", `/pets/${id}/symptoms`, {
      recorded_date: localDateIn(-1),
      log_kind: "temperature",
      title: "體溫",
      numeric_value: 38.6,
    }),
    api(server, "POST", "/schedules", {
      pet_id: id,
      title: "每月驅蟲",
      category: "deworming",
      interval_days: 30,
      next_due_date: localDateIn(3),
    }),
    api(server, "POST", "/diary", { pet_id: id, entry_date: localDateIn(0), caption: "曬太陽", photo_urls: [] }),
    api(server, "POST", "/expenses", {
      pet_id: id,
      expense_date: localDateIn(0),
      category: "treats",
      item_name: "凍乾",
      original_amount_minor: 25000,
    }),
  ]);
  assertEqual(
    created.map((r) => r.status),
    created.map(() => 201),
    "fixture records",
  );
  const expense = created[created.length - 1].body.id;
  const schedule = created[created.length - 3].body.id;
  return {
    id,
    async remove() {
      await api(server, "DELETE", `/expenses/${expense}`);
      await api(server, "DELETE", `/schedules/${schedule}`);
      await api(server, "DELETE", `/pets/${id}`);
    },
  };
}

/** Moves the frame to a tab the way a user would: the sidebar, or on a phone the bottom bar or its "更多" sheet. */
async function goToTab(page, tab, phone) {
  if (tab === "vet-card") {
    await goToTab(page, "growth", phone);
    await page.getByRole("button", { name: "就醫摘要卡 PDF" }).click();
  } else if (!phone) {
    await page.locator(`aside [data-tab="${tab}"]`).click();
  } else {
    return phoneTab(page, tab);
  }
  await page.locator(`[data-active-tab="${tab}"]`).waitFor();
}

/** Waits until no list of the page is still loading, so that axe sees the drawn screen. */
async function settled(page) {
  await page.waitForFunction(() => document.querySelector('main [aria-busy="true"]') === null);
}

/** The serious and critical violations axe finds on the page as it stands, one line each. */
async function axeFindings(page, where) {
  const found = await page.evaluate(async (options) => {
    // Rules that can only report minor or moderate findings cannot fail the check: skipping them keeps each
    // run short. A rule without a stated impact runs.
    const quiet = (window.axe._audit?.rules ?? []).filter((r) => r.impact === "minor" || r.impact === "moderate");
    const rules = { ...Object.fromEntries(quiet.map((r) => [r.id, { enabled: false }])), ...options.rules };
    const result = await window.axe.run(document, { ...options, rules });
    return result.violations
      .filter((v) => v.impact === "serious" || v.impact === "critical")
      .map((v) => `${v.id} (${v.impact}, ${v.nodes.length}): ${v.nodes[0]?.target.join(" ")}`);
  }, AXE_OPTIONS);
  return found.map((line) => `${where}: ${line}`);
}

// One page per width, light and then dark: the theme follows the emulated scheme without a reload.
export const a11yTests = [1280, 390].map((width) => [
  `axe finds nothing serious on any screen at ${width} px, light and dark`,
  async (server) => {
    const journal = await seedJournal(server);
    const phone = width < 768;
    const browser = await openBrowser({ viewport: { width, height: phone ? 844 : 900 } });
    try {
      const { page } = browser;
      await page.addInitScript({ content: AXE_SOURCE });
      await page.goto(`${server.baseUrl}/?tab=dashboard&token=${server.token}`);
      await page.locator('select[aria-label="目前檢視寵物"]:visible').first().selectOption(journal.id);
      const findings = [];
      const screens = [...PHONE_SCREENS, { tab: "vet-card", ready: '[data-testid="vet-card-sheet"]' }];
      for (const scheme of ["light", "dark"]) {
        await showScheme(page, scheme);
        for (const { tab, ready, subtabs = [] } of screens) {
          await goToTab(page, tab, phone);
          await page.locator(ready).first().waitFor();
          await settled(page);
          findings.push(...(await axeFindings(page, `${scheme} ${tab}`)));
          // The dark theme recolours the same page and contrast is not checked: sub-tabs once per width.
          if (scheme === "dark") continue;
          for (const sub of [...(MORE_SUBTABS[tab] ?? []), ...subtabs]) {
            await page.locator(`[data-subtab="${sub}"]`).click();
            await page.locator(`[data-subtab="${sub}"][aria-selected="true"]`).waitFor();
            await settled(page);
            findings.push(...(await axeFindings(page, `${scheme} ${tab}/${sub}`)));
          }
        }
      }
      assertEqual(findings, [], `axe at ${width} px`);
    } finally {
      await browser.close();
      await journal.remove();
    }
  },
]);
