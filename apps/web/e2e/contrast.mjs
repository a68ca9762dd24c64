// Texts whose colours sit near the 4.5:1 line, measured in the page in both themes: the text's colour against
// everything painted under its centre, translucent layers (a backdrop, a see-through bar) blended in order.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { api, assertEqual, openBrowser, phoneTab, screenshot, showScheme } from "./harness.mjs";
import { localDateIn } from "./journal.mjs";

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

/** The WCAG contrast ratio of the element's text over what lies under it, to two decimals. */
export function contrastOf(locator) {
  return locator.evaluate((el) => {
    const rgba = (css) => {
      const parts = css.match(/[\d.]+/g)?.map(Number) ?? [0, 0, 0, 0];
      return { r: parts[0], g: parts[1], b: parts[2], a: parts.length > 3 ? parts[3] : 1 };
    };
    const over = (top, under) => ({
      r: top.r * top.a + under.r * (1 - top.a),
      g: top.g * top.a + under.g * (1 - top.a),
      b: top.b * top.a + under.b * (1 - top.a),
      a: 1,
    });
    const luminance = ({ r, g, b }) => {
      const lin = (c) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
      return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
    };
    const box = el.getBoundingClientRect();
    const stack = document.elementsFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    const from = stack.indexOf(el);
    // Inert layers take no hits and so are left out: what shows under a dimming backdrop is the canvas.
    const layers = (from === -1 ? [el, ...stack] : stack.slice(from)).reverse();
    let ground = { r: 255, g: 255, b: 255, a: 1 };
    for (const layer of layers) ground = over(rgba(getComputedStyle(layer).backgroundColor), ground);
    const text = over(rgba(getComputedStyle(el).color), ground);
    const [hi, lo] = [luminance(text), luminance(ground)].sort((x, y) => y - x);
    return Math.round(((hi + 0.05) / (lo + 0.05)) * 100) / 100;
  });
}

/** A pet whose weight dropped, one whose weight held, and a care task checked in and undone, so the log shows its undone badge. */
async function seed(server) {
  const pet = await api(server, "POST", "/pets", { name: "對比貓", species: "cat" });
  assertEqual(pet.status, 201, "fixture pet");
  const id = pet.body.id;
  const level = await api(server, "POST", "/pets", { name: "持平貓", species: "cat" });
  assertEqual(level.status, 201, "fixture pet");
  for (const days of [-8, -1]) {
    const w = await api(server, "POST", `/pets/${level.body.id}/weights`, { weight_kg: 4.3, recorded_at: localDateIn(days) });
    assertEqual(w.status, 201, "fixture weight");
  }
  for (const [days, kg] of [
    [-8, 4.6],
    [-1, 4.3],
  ]) {
    const w = await api(server, "POST", `/pets/${id}/weights`, { weight_kg: kg, recorded_at: localDateIn(days) });
    assertEqual(w.status, 201, "fixture weight");
  }
  const task = await api(server, "POST", "/schedules", {
    pet_id: id,
    title: "對比滴藥",
    category: "deworming",
    interval_days: 7,
    next_due_date: localDateIn(0),
  });
  assertEqual(task.status, 201, "fixture schedule");
  const done = await api(server, "POST", `/schedules/${task.body.id}/complete`, {
    completed_at: localDateIn(0),
    completed_via: "desktop",
  });
  assertEqual(done.status, 200, "fixture check-in");
  const logId = done.body.log.id;
  assertEqual((await api(server, "POST", `/care-logs/${logId}/undo`)).status, 200, "fixture undo");
  return {
    id,
    levelId: level.body.id,
    logId,
    async remove() {
      await api(server, "DELETE", `/schedules/${task.body.id}`);
      await api(server, "DELETE", `/pets/${id}`);
      await api(server, "DELETE", `/pets/${level.body.id}`);
    },
  };
}

export const contrastTests = [
  [
    "the weight drop and a weight that held, the undone check-in and its badge, and the bottom bar over the more sheet's backdrop reach 4.5:1, light and dark",
    async (server) => {
      const journal = await seed(server);
      const browser = await openBrowser({ viewport: { width: 390, height: 844 } });
      try {
        const { page } = browser;
        await page.goto(`${server.baseUrl}/?tab=dashboard&token=${server.token}`);
        const petList = page.locator('select[aria-label="目前檢視寵物"]:visible').first();
        await petList.selectOption(journal.id);
        const drop = page.locator('[data-testid="weight-change"]');
        const bar = page.locator('nav[aria-label="bottom"]');
        const barLabels = bar.locator("button span");
        const sheet = page.locator('[data-testid="more-sheet"]');
        const undone = page.locator(`[data-testid="care-log"][data-log-id="${journal.logId}"]`);
        const badge = undone.getByText("已撤銷回滾");
        const low = [];
        const measure = async (what, locator) => {
          // Measured where it shows: a point outside the window hits nothing, and the ground would read as white.
          await locator.scrollIntoViewIfNeeded();
          const ratio = await contrastOf(locator);
          if (ratio < 4.5) low.push(`${what} ${ratio}`);
        };
        for (const scheme of ["light", "dark"]) {
          await showScheme(page, scheme);
          await phoneTab(page, "dashboard");
          await drop.getByText("-0.30 kg").waitFor();
          await measure(`${scheme} weight drop`, drop);
          // Its neighbour in the same place: a weight that held.
          await petList.selectOption(journal.levelId);
          await drop.getByText("0.00 kg").waitFor();
          await measure(`${scheme} weight unchanged`, drop);
          await petList.selectOption(journal.id);

          await bar.getByRole("button", { name: "更多" }).click();
          await sheet.waitFor();
          for (const label of await barLabels.all()) await measure(`${scheme} bar "${await label.textContent()}"`, label);
          await screenshot(page, `contrast-more-sheet-390-${scheme}`);
          await bar.getByRole("button", { name: "更多" }).click();
          await sheet.waitFor({ state: "detached" });

          await phoneTab(page, "care");
          await badge.waitFor();
          await measure(`${scheme} undone badge`, badge);
          await measure(`${scheme} undone check-in`, undone.getByText("對比滴藥"));
        }
        assertEqual(low, [], "texts below 4.5:1");
      } finally {
        await browser.close();
        await journal.remove();
      }
    },
  ],
  [
    "every text of the vet card reaches 4.5:1 in axe's measure, light and dark",
    async (server) => {
      const pet = await api(server, "POST", "/pets", { name: "摘要貓", species: "cat", notes: "怕吹風機" });
      assertEqual(pet.status, 201, "fixture pet");
      const id = pet.body.id;
      const made = await Promise.all([
        api(server, "POST", `/pets/${id}/weights`, { weight_kg: 4.4, recorded_at: localDateIn(-2) }),
        api(server, "POST", `/pets/${id}/intakes`, {
          recorded_date: localDateIn(-1),
          intake_type: "water",
          item_name: "飲水",
          water_ml: 180,
        }),
        api(server, "POST", `/pets/${id}/lab-results`, {
          recorded_at: localDateIn(-5),
          metric_code: "CREA",
          metric_name: "肌酸酐",
          value: 2.9,
          unit: "mg/dL",
          ref_low: 0.8,
          ref_high: 2.4,
        }),
        api(server, "POST", `/pets/${id}/health-records`, {
          record_type: "medication",
          title: "止吐藥",
          recorded_at: localDateIn(-3),
          dosage: "半顆",
        }),
        api(server, "POST", `/pets/${id}/symptoms`, {
          recorded_date: localDateIn(-1),
          log_kind: "temperature",
          title: "體溫",
          numeric_value: 39.6,
        }),
      ]);
      assertEqual(
        made.map((r) => r.status),
        made.map(() => 201),
        "fixture records",
      );
      const browser = await openBrowser({ viewport: { width: 1280, height: 900 } });
      try {
        const { page } = browser;
        await page.addInitScript({ content: AXE_SOURCE });
        await page.goto(`${server.baseUrl}/?tab=growth&token=${server.token}`);
        await page.locator('aside select[aria-label="目前檢視寵物"]').selectOption(id);
        await page.getByRole("button", { name: "就醫摘要卡 PDF" }).click();
        const sheet = page.locator('[data-testid="vet-card-sheet"]');
        await sheet.getByText("日均飲水：").waitFor();
        const found = [];
        for (const scheme of ["light", "dark"]) {
          await showScheme(page, scheme);
          const lines = await page.evaluate(async () => {
            const result = await window.axe.run('[data-testid="vet-card-sheet"]', {
              runOnly: { type: "rule", values: ["color-contrast"] },
              resultTypes: ["violations"],
            });
            return result.violations.flatMap((v) =>
              v.nodes.map((n) => `${n.target.join(" ")}: ${n.any[0]?.data?.contrastRatio ?? "?"}:1`),
            );
          });
          found.push(...lines.map((line) => `${scheme} ${line}`));
          await screenshot(page, `contrast-vet-card-1280-${scheme}`);
        }
        assertEqual(found, [], "vet card texts below 4.5:1");
      } finally {
        await browser.close();
        await api(server, "DELETE", `/pets/${id}`);
      }
    },
  ],
];
