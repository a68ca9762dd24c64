// End-to-end tests of the shared UI pieces as every screen uses them.
import { api, assert, assertEqual, openBrowser } from "./harness.mjs";

/** Where the focus is: inside the open dialog, or a description of the element outside it. */
const focusPlace = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (el?.closest('[aria-modal="true"]')) return "dialog";
    return el ? `${el.tagName} ${el.getAttribute("aria-label") ?? el.textContent?.slice(0, 20)}` : "none";
  });

export const uiTests = [
  [
    "dialogs keep the focus while open, close on Esc and give the focus back to their opener",
    async (server) => {
      const pet = await api(server, "POST", "/pets", { name: "焦點測試", species: "cat" });
      assertEqual(pet.status, 201, "fixture pet");
      const browser = await openBrowser();
      try {
        const { page } = browser;
        const deletes = [];
        page.on("request", (r) => r.method() === "DELETE" && deletes.push(r.url()));
        await page.goto(`${server.baseUrl}/?tab=pets&token=${server.token}`);
        const card = page.locator('[data-testid="pet-card"]').filter({ hasText: "焦點測試" });
        await card.waitFor();

        // The form: focus moves to the name field and Tab, either way, never leaves the dialog.
        const opener = page.locator('[data-testid="add-pet"]');
        await opener.focus();
        await page.keyboard.press("Enter");
        const form = page.getByRole("dialog", { name: "新增寵物檔案" });
        await form.waitFor();
        assertEqual(await page.evaluate(() => document.activeElement?.getAttribute("placeholder")), "例如：麻糬", "first focus");
        for (let i = 0; i < 25; i++) {
          await page.keyboard.press("Tab");
          assertEqual(await focusPlace(page), "dialog", `focus after ${i + 1} Tab presses`);
        }
        for (let i = 0; i < 25; i++) {
          await page.keyboard.press("Shift+Tab");
          assertEqual(await focusPlace(page), "dialog", `focus after ${i + 1} Shift+Tab presses`);
        }
        await page.keyboard.press("Escape");
        await form.waitFor({ state: "detached" });
        assert(await opener.evaluate((el) => el === document.activeElement), "the add button has the focus again");

        // The delete confirmation: Esc cancels it as its cancel button does, and nothing is deleted.
        const trash = card.getByRole("button", { name: "刪除" });
        await trash.click();
        const confirm = page.getByRole("alertdialog", { name: "確認刪除寵物檔案？" });
        await confirm.waitFor();
        assertEqual(await focusPlace(page), "dialog", "focus in the confirmation");
        await page.keyboard.press("Tab");
        await page.keyboard.press("Tab");
        assertEqual(await focusPlace(page), "dialog", "focus after two Tab presses");
        await page.keyboard.press("Escape");
        await confirm.waitFor({ state: "detached" });
        assert(await trash.evaluate((el) => el === document.activeElement), "the delete button has the focus again");
        assertEqual(deletes, [], "DELETE requests");
      } finally {
        await browser.close();
        await api(server, "DELETE", `/pets/${pet.body.id}`);
      }
    },
  ],
];
