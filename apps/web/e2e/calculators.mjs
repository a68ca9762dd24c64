// End-to-end tests of the calculators screen against the real server (the screen itself asks it nothing).
import { api, assertEqual, screenshot } from "./harness.mjs";
import { openTab, withPage } from "./journal.mjs";

/** A pet without any weighing, so the energy calculator starts from its defaults. */
async function ensurePet(server) {
  const pets = (await api(server, "GET", "/pets")).body;
  if (!pets.some((p) => p.name === "計算貓")) await api(server, "POST", "/pets", { name: "計算貓", species: "cat" });
}

export const calculatorsTests = [
  [
    "calculators: dry matter, the eight-day plan and the energy requirement with the example values",
    async (server) => {
      await ensurePet(server);
      await withPage(async (page) => {
        await openTab(page, server, "計算貓", "calculators");
        const result = page.locator('[data-testid="dmb-result"]');
        await result.locator('[data-testid="dmb-dry-matter"]').getByText("22%").waitFor();
        const tiles = await result.locator('[data-testid="dmb-tile"]').allInnerTexts();
        assertEqual(
          tiles.map((t) => t.split("\n").pop()),
          ["52.3%", "25%", "2.3%", "9.1%", "11.4%", "1.1%"],
          "dry-matter tiles",
        );
        await result.getByText("1.25 : 1").waitFor();
        await page.getByLabel("磷 P (%)").fill("");
        await result.locator('[data-testid="dmb-ratio"]').waitFor({ state: "detached" });
        await page.getByLabel("水分 (%) *").fill("100");
        await result.getByText("請輸入有效的水分百分比（小於 100%）。").waitFor();
        await page.getByLabel("水分 (%) *").fill("");
        await result.locator('[data-testid="dmb-dry-matter"]').getByText("100%").waitFor();

        await page.locator('[data-subtab="transition"]').click();
        await page.getByLabel("換糧起始日").fill("2025-03-10");
        const rows = page.locator('[data-testid="transition-table"] tbody tr');
        const cells = await rows.evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent.trim())));
        assertEqual(
          cells.map((c) => `${c[1]} ${c[3]}/${c[4]}`),
          [
            "2025-03-10 9 g/51 g",
            "2025-03-11 15 g/45 g",
            "2025-03-12 24 g/36 g",
            "2025-03-13 30 g/30 g",
            "2025-03-14 39 g/21 g",
            "2025-03-15 45 g/15 g",
            "2025-03-16 54 g/6 g",
            "2025-03-17 60 g/0 g",
          ],
          "transition rows",
        );
        assertEqual(
          [cells[0][0], cells[7][0], cells[0][2]],
          ["第 1 天", "第 8 天起", "新 15% / 舊 85%"],
          "stage and share texts",
        );
        await screenshot(page, "calculators-transition-zh-TW-light");

        await page.locator('[data-subtab="energy"]').click();
        const energy = page.locator('[data-testid="energy-result"]');
        assertEqual(await page.getByLabel("目標體重 (kg)").inputValue(), "4.2", "weight without a weighing");
        await energy.locator('[data-testid="energy-rer"]').getByText("205").waitFor();
        await energy.locator('[data-testid="energy-der"]').getByText("246").waitFor();
        await energy.getByText("65 g / 天").waitFor();
        await energy.getByText("每日總能量需求 DER（係數 × 1.2）").waitFor();
        await page.getByLabel("飼料 / 罐頭熱量（kcal / 100g，選填用於反推克數）").fill("");
        await energy.locator('[data-testid="energy-grams"]').waitFor({ state: "detached" });
        await page.getByLabel("目標體重 (kg)").fill("0");
        await energy.getByText("請輸入有效體重。").waitFor();
      });
    },
  ],
  ...["light", "dark"].map((colorScheme) => [
    `calculators screenshots: desktop and phone width, ${colorScheme}`,
    async (server) => {
      await ensurePet(server);
      await withPage(
        async (page) => {
          await openTab(page, server, "計算貓", "calculators");
          await page.locator('[data-testid="dmb-result"]').waitFor();
          await screenshot(page, `calculators-desktop-${colorScheme}`);
          await page.setViewportSize({ width: 390, height: 844 });
          await screenshot(page, `calculators-dmb-phone-${colorScheme}`);
          await page.locator('[data-subtab="energy"]').click();
          await screenshot(page, `calculators-phone-${colorScheme}`);
        },
        { colorScheme },
      );
    },
  ]),
];
