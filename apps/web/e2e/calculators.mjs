// End-to-end tests of the calculators screen against the real server (the screen itself asks it nothing).
import { api, assertEqual, screenshot } from "./harness.mjs";
import { eachLook, openTab, withPage } from "./journal.mjs";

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
  [
    "calculators: a number typed with a mark the field drops (4,5) gives no result until it is corrected",
    async (server) => {
      await ensurePet(server);
      await withPage(async (page) => {
        await openTab(page, server, "計算貓", "calculators");
        /** Empties the field and types `text` into it key by key; returns the field. */
        const typeInto = async (label, text) => {
          const field = page.getByLabel(label);
          await field.fill("");
          await field.click();
          await page.keyboard.type(text);
          return field;
        };
        /** Types `text` and waits for the reason beside the field, drawn with what the calculator makes of it. */
        const typeRefused = async (label, text) => {
          const field = await typeInto(label, text);
          await field.locator("xpath=..").locator('[data-testid="number-refusal"]').waitFor();
        };
        const dmb = page.locator('[data-testid="dmb-result"]');
        const tiles = async () => (await dmb.locator('[data-testid="dmb-tile"]').allInnerTexts()).map((t) => t.split("\n").pop());

        // Dry matter: a refused nutrient is missing, a refused moisture leaves no result at all.
        await dmb.locator('[data-testid="dmb-dry-matter"]').getByText("22%").waitFor();
        await typeRefused("粗蛋白 (%)", "11。5");
        assertEqual(await tiles(), ["—", "25%", "2.3%", "9.1%", "—", "1.1%"], "tiles with 11。5 % protein");
        await page.getByLabel("粗蛋白 (%)").fill("11.5");
        await typeRefused("水分 (%) *", "4,5");
        assertEqual(
          [await dmb.locator('[data-testid="dmb-dry-matter"]').count(), await dmb.locator("p").allInnerTexts()],
          [0, ["請輸入有效的水分百分比（小於 100%）。"]],
          "dry matter with 4,5 % moisture",
        );
        // Taken back to what was meant, it counts again.
        await page.getByLabel("水分 (%) *").press("Backspace");
        await page.keyboard.type(".5");
        await dmb.locator('[data-testid="dmb-dry-matter"]').getByText("95.5%").waitFor();

        // The eight-day plan: 4,5 g plans nothing, as an empty field; 45 typed as such plans 45 g.
        await page.locator('[data-subtab="transition"]').click();
        const rows = async () =>
          page
            .locator('[data-testid="transition-table"] tbody tr')
            .evaluateAll((trs) => trs.map((tr) => `${tr.cells[3].textContent.trim()}/${tr.cells[4].textContent.trim()}`));
        await typeRefused("每日總餵食量 (克 g)", "4,5");
        assertEqual(await rows(), Array(8).fill("0 g/0 g"), "plan for 4,5 g");
        await typeInto("每日總餵食量 (克 g)", "45");
        await page.locator('[data-testid="transition-table"]').getByText("38 g").first().waitFor();
        assertEqual((await rows())[0], "7 g/38 g", "first day for 45 g");

        // The energy requirement: a refused weight leaves no result, also while a comma waits for its digits.
        await page.locator('[data-subtab="energy"]').click();
        const energy = page.locator('[data-testid="energy-result"]');
        for (const typed of ["4,5", "4,"]) {
          await typeRefused("目標體重 (kg)", typed);
          assertEqual(
            [await energy.locator('[data-testid="energy-rer"]').count(), await energy.locator("p").allInnerTexts()],
            [0, ["請輸入有效體重。"]],
            `result for ${typed} kg`,
          );
        }
        await typeInto("目標體重 (kg)", "4.5");
        await energy.locator('[data-testid="energy-rer"]').getByText("216").waitFor();
        // A refused energy density gives no daily grams.
        const kcalLabel = "飼料 / 罐頭熱量（kcal / 100g，選填用於反推克數）";
        await typeRefused(kcalLabel, "3,80");
        assertEqual(
          [
            await energy.locator('[data-testid="energy-rer"]').innerText(),
            await energy.locator('[data-testid="energy-grams"]').count(),
          ],
          ["216 kcal / 天", 0],
          "result with 3,80 kcal / 100 g",
        );

        // Each calculator with a refused field, in each look.
        await typeInto(kcalLabel, "380");
        await typeRefused("目標體重 (kg)", "4,5");
        await page.locator('[data-subtab="dmb"]').click();
        await typeRefused("水分 (%) *", "7,8");
        await page.locator('[data-subtab="transition"]').click();
        await typeRefused("每日總餵食量 (克 g)", "6,0");
        await eachLook(page, async (look) => {
          for (const [tab, result] of [
            ["dmb", "dmb-result"],
            ["transition", "transition-table"],
            ["energy", "energy-result"],
          ]) {
            await page.locator(`[data-subtab="${tab}"]`).click();
            await page.locator(`[data-testid="${result}"]`).scrollIntoViewIfNeeded();
            await screenshot(page, `calculators-refused-${tab}-${look}`);
          }
        });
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
