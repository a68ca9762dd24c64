// End-to-end tests of the diet wiki screen (food matrix, ratings, nutrition card) and its care wiki tab
// against the real server.
import { api, assert, assertEqual, isApiCall, screenshot, waitForApi } from "./harness.mjs";
import { WRITE_FAILED, eachLook, openTab, refuseWrite, requestBody, withPage } from "./journal.mjs";

/** A small PNG drawn by the page itself. */
async function notePng(page) {
  const base64 = await page.evaluate(() => {
    const c = document.createElement("canvas");
    c.width = c.height = 160;
    const g = c.getContext("2d");
    g.fillStyle = "#fef3c7";
    g.fillRect(0, 0, 160, 160);
    g.fillStyle = "#b45309";
    g.beginPath();
    g.arc(80, 80, 50, 0, Math.PI * 2);
    g.fill();
    return c.toDataURL("image/png").split(",")[1];
  });
  return Buffer.from(base64, "base64");
}

async function ensurePets(server) {
  const pets = (await api(server, "GET", "/pets")).body;
  const ids = {};
  for (const [name, species] of [
    ["飯糰", "cat"],
    ["黑豆", "dog"],
  ]) {
    const found = pets.find((p) => p.name === name);
    ids[name] = found ? found.id : (await api(server, "POST", "/pets", { name, species })).body.id;
  }
  return ids;
}

/** A cat food with a texture and a note, made by the API. */
async function oneFood(server, brand, productName) {
  const made = await api(server, "POST", "/foods", {
    species: "cat",
    brand,
    product_name: productName,
    food_type: "wet_main",
    texture: "肉塊",
    general_notes: "低磷配方",
  });
  assertEqual(made.status, 201, "fixture food");
  return made.body;
}

export const dietWikiTests = [
  [
    "diet wiki: adds a food, rates it for two pets in the matrix and opens its nutrition card",
    async (server) => {
      const ids = await ensurePets(server);
      await withPage(async (page) => {
        await openTab(page, server, "飯糰", "diet-wiki");
        const form = page.locator('[data-testid="food-form"]');
        await form.getByRole("heading", { name: "新增食品至公共庫" }).waitFor();
        assertEqual(await form.getByLabel("適用物種").inputValue(), "cat", "species preset from the cat");
        assertEqual(await form.getByLabel("形態").inputValue(), "wet_main", "first food type of a cat");

        await form.getByLabel("品牌 *").fill("Ziwi");
        await form.getByLabel("品名 / 口味 *").fill("雞肉主食罐");
        await form.getByLabel("主要成分 / 蛋白").fill("雞肉，雞心、鱈魚 ");
        const panel = form.locator('[data-testid="nutrition-panel"]');
        await panel.getByLabel("水分 (%)").fill("78");
        await panel.getByLabel("粗蛋白 (%)").fill("11.5");
        await panel.getByLabel("粗脂肪 (%)").fill("5.5");
        await panel.getByLabel("粗纖維 (%)").fill("0.5");
        await panel.getByLabel("粗灰分 (%)").fill("2.0");
        await panel.getByLabel("鈣 (% 百分比)").fill("0.3");
        await panel.getByLabel("磷 (% 百分比)").fill("0.24");
        await panel.getByLabel("鈉 (% 百分比)").fill("  ");
        const created = waitForApi(page, { method: "POST", path: "/foods" });
        await form.getByRole("button", { name: "新增食品" }).click();
        const reply = await created;
        assertEqual(reply.status(), 201, "food create");
        const sent = requestBody(reply);
        assertEqual(sent.proteins, ["雞肉", "雞心", "鱈魚"], "ingredients");
        assertEqual(
          [sent.moisture_pct, sent.ash_pct, sent.sodium_pct, sent.carb_pct, sent.texture],
          [78, 2, null, null, null],
          "numbers and texts",
        );
        // The form empties once the matrix has been read again.
        await page.waitForFunction(
          () => document.querySelector('[data-testid="food-form"] input[placeholder="請輸入品牌或來源"]')?.value === "",
        );
        const foodId = (await reply.json()).id;

        const row = page.locator('[data-testid="food-row"]').filter({ hasText: "Ziwi・雞肉主食罐" });
        await row.locator('[data-testid="nutrition-chip"]').filter({ hasText: "95.8 kcal" }).waitFor();
        await row.getByText("主食罐・雞肉/雞心/鱈魚").waitFor();

        // Ratings of two pets, side by side in the matrix.
        await page.getByRole("button", { name: "多寵對比矩陣" }).click();
        await row.getByRole("button", { name: "飯糰：Ziwi・雞肉主食罐" }).click();
        const dialog = page.locator('[data-testid="rating-dialog"]');
        await dialog.getByText("飯糰 對「Ziwi・雞肉主食罐」的評價").waitFor();
        assertEqual(await dialog.getByLabel("便便 / 腸胃回饋").inputValue(), "成型正常", "stool preset");
        // A rating the server could not store: the dialog stays open with the reason.
        await refuseWrite(page, "PUT", `/pets/${ids["飯糰"]}/food-reviews`);
        const refusedSave = waitForApi(page, { method: "PUT", path: `/pets/${ids["飯糰"]}/food-reviews` });
        await dialog.getByRole("button", { name: "儲存評價" }).click();
        assertEqual((await refusedSave).status(), 500, "refused rating");
        await dialog.getByRole("alert").filter({ hasText: WRITE_FAILED }).waitFor();
        const firstSave = waitForApi(page, { method: "PUT", path: `/pets/${ids["飯糰"]}/food-reviews` });
        await dialog.getByRole("button", { name: "儲存評價" }).click();
        assertEqual(
          requestBody(await firstSave),
          { food_id: foodId, tier: "T1", palatability_rating: 5, stool_feedback: "成型正常", allergy_flag: false, notes: null },
          "first review",
        );
        await dialog.waitFor({ state: "detached" });

        // A save answered after its dialog was closed leaves the dialog opened since as it is.
        await row.getByRole("button", { name: "飯糰：Ziwi・雞肉主食罐" }).click();
        await dialog.getByText("飯糰 對「Ziwi・雞肉主食罐」的評價").waitFor();
        await dialog.getByLabel("梯隊分類").selectOption("T2");
        const reviewsUrl = `**/api/v1/pets/${ids["飯糰"]}/food-reviews`;
        let answerLate;
        const lateAsked = new Promise((asked) => {
          void page.route(reviewsUrl, async (route) => {
            await page.unroute(reviewsUrl);
            await new Promise((answer) => {
              answerLate = answer;
              asked();
            });
            await route.continue();
          });
        });
        const lateSave = waitForApi(page, { method: "PUT", path: `/pets/${ids["飯糰"]}/food-reviews`, body: { tier: "T2" } });
        await dialog.getByRole("button", { name: "儲存評價" }).click();
        await lateAsked;
        await dialog.getByRole("button", { name: "取消" }).click();
        await dialog.waitFor({ state: "detached" });
        await row.getByRole("button", { name: "黑豆：Ziwi・雞肉主食罐" }).click();
        const dogTitle = dialog.getByText("黑豆 對「Ziwi・雞肉主食罐」的評價");
        await dogTitle.waitFor();
        answerLate();
        assert((await lateSave).ok(), "the late review");
        // The matrix shows the late review once the save has ended.
        await row.getByRole("button", { name: "飯糰：Ziwi・雞肉主食罐" }).getByText("T2 備選").waitFor();
        assert(await dogTitle.isVisible(), "黑豆's dialog after 飯糰's late save");

        await dialog.getByLabel("梯隊分類").selectOption("blacklist");
        await dialog.getByLabel("適口性 (1–5 星)").fill("2");
        await dialog.getByLabel("便便 / 腸胃回饋").fill("軟便");
        await dialog.getByText("標記為過敏食材").click();
        await dialog.getByRole("button", { name: "儲存評價" }).click();
        await dialog.waitFor({ state: "detached" });
        const cat = row.getByRole("button", { name: "飯糰：Ziwi・雞肉主食罐" });
        const dog = row.getByRole("button", { name: "黑豆：Ziwi・雞肉主食罐" });
        await cat.getByText("T2 備選").waitFor();
        await dog.getByText("黑名單 / 雷品").waitFor();
        await dog.getByText("過敏").waitFor();
        await dog.getByText("軟便").waitFor();
        await screenshot(page, "diet-matrix-zh-TW-light");

        // The nutrition card: estimated energy and three main-food indicators.
        await row.getByRole("button", { name: "Ziwi・雞肉主食罐" }).first().click();
        const card = page.locator('[data-testid="nutrition-card"]');
        await card.getByText("95.8 kcal / 100g（推估值）").waitFor();
        await card.getByText("碳水化合物（自動推算）").waitFor();
        await card.getByText("1.25:1").waitFor();
        await card.getByRole("tab", { name: /營養指標判讀/ }).click();
        await card.getByText("判讀基準：AAFCO / FEDIAF 成貓維持期標準").waitFor();
        const levels = await card.locator('[data-testid="indicator"]').evaluateAll((els) => els.map((e) => e.dataset.level));
        // 0.24 % phosphorus over 95.8 kcal is 250.5, rounded to 251 mg: just over the green band.
        assertEqual(levels, ["green", "green", "yellow", "yellow", "green"], "protein, fat, carb, phosphorus, Ca:P");
        await card.getByText("251 mg / 100kcal").waitFor();
        await screenshot(page, "diet-nutrition-card-zh-TW-light");
        // The page scrolls inside <main>: editing from far down must bring the form's heading back into view.
        await page.setViewportSize({ width: 1280, height: 560 });
        await page.locator("main").evaluate((m) => m.scrollTo(0, m.scrollHeight));
        await card.getByRole("button", { name: "編輯" }).click();
        await card.waitFor({ state: "detached" });
        const heading = form.getByRole("heading", { name: "編輯食品與營養標示" });
        await heading.waitFor();
        await page.waitForFunction(() => {
          const main = document.querySelector("main").getBoundingClientRect();
          const top = document.querySelector('[data-testid="food-form"] h2').getBoundingClientRect();
          return top.top >= main.top && top.bottom <= main.bottom;
        });
        await page.setViewportSize({ width: 1280, height: 800 });
        assertEqual(await form.getByLabel("主要成分 / 蛋白").inputValue(), "雞肉、雞心、鱈魚", "ingredients joined for editing");
        // A brand of blanks passes the browser's required check; the form refuses it without sending.
        const patches = [];
        page.on("request", (r) => isApiCall(r, { method: "PATCH", path: `/foods/${foodId}` }) && patches.push(r));
        await form.getByLabel("品牌 *").fill(" \u3000");
        await form.getByRole("button", { name: "儲存變更" }).click();
        await page.getByRole("alert").filter({ hasText: "請填寫品牌與產品名稱" }).waitFor();
        assertEqual(patches.length, 0, "updates sent for a blank brand");
        await screenshot(page, "diet-food-blank-brand-zh-TW-light");
        await form.getByRole("button", { name: "取消編輯" }).click();
        await form.getByRole("heading", { name: "新增食品至公共庫" }).waitFor();

        // A delete the server could not make leaves the food, with the reason under its row.
        await refuseWrite(page, "DELETE", `/foods/${foodId}`);
        const refusedDelete = waitForApi(page, { method: "DELETE", path: `/foods/${foodId}` });
        await row.getByRole("button", { name: "刪除食品" }).click();
        assertEqual((await refusedDelete).status(), 500, "refused food delete");
        await page.locator('[data-testid="food-table"]').getByRole("alert").filter({ hasText: WRITE_FAILED }).waitFor();
      });
    },
  ],
  [
    "diet wiki: a rating dialog's save keeps what another device set on the review meanwhile",
    async (server) => {
      const ids = await ensurePets(server);
      const food = await oneFood(server, "Aatu", "鴨肉主食罐");
      const review = `/pets/${ids["飯糰"]}/food-reviews`;
      const rated = { food_id: food.id, tier: "T2", palatability_rating: 4, stool_feedback: "成型正常" };
      assertEqual((await api(server, "PUT", review, rated)).status, 200, "fixture review");
      await withPage(async (page) => {
        await openTab(page, server, "飯糰", "diet-wiki");
        const row = page.locator('[data-testid="food-row"]').filter({ hasText: "Aatu・鴨肉主食罐" });
        // The dialog opens on the stored review; meanwhile another device flags the food and notes why.
        await row.getByRole("button", { name: "飯糰：Aatu・鴨肉主食罐" }).click();
        const dialog = page.locator('[data-testid="rating-dialog"]');
        await dialog.getByText("飯糰 對「Aatu・鴨肉主食罐」的評價").waitFor();
        await eachLook(page, (look) => screenshot(page, `diet-rating-dialog-${look}`));
        const flagged = { ...rated, allergy_flag: true, notes: "吃完會抓癢" };
        assertEqual((await api(server, "PUT", review, flagged)).status, 200, "the other device's review");
        await dialog.getByLabel("適口性 (1–5 星)").fill("2");
        const saved = waitForApi(page, { method: "PUT", path: review });
        await dialog.getByRole("button", { name: "儲存評價" }).click();
        assertEqual((await saved).status(), 200, "rating save");
        await dialog.waitFor({ state: "detached" });
        const stored = (await api(server, "GET", review)).body.find((r) => r.food_id === food.id);
        assertEqual(
          [stored.tier, stored.palatability_rating, stored.stool_feedback, stored.allergy_flag, stored.notes],
          ["T2", 2, "成型正常", 1, "吃完會抓癢"],
          "the review after the save",
        );
      });
    },
  ],
  [
    "diet wiki: a food edit sends only what changed, and an emptied note or texture is stored empty",
    async (server) => {
      await ensurePets(server);
      const food = await oneFood(server, "Orijen", "六種魚主食罐");
      await withPage(async (page) => {
        await openTab(page, server, "飯糰", "diet-wiki");
        const row = page.locator('[data-testid="food-row"]').filter({ hasText: "Orijen・六種魚主食罐" });
        const form = page.locator('[data-testid="food-form"]');
        const notes = form.getByPlaceholder("通用備註（例如：低磷配方、幼貓禁用）");
        await row.getByRole("button", { name: "編輯食品與營養標示" }).click();
        await form.getByRole("heading", { name: "編輯食品與營養標示" }).waitFor();
        await notes.fill("");
        await form.getByPlaceholder("質地（例如：慕斯、細肉泥、肉塊）").fill("  ");
        const patch = waitForApi(page, { method: "PATCH", path: `/foods/${food.id}` });
        await form.getByRole("button", { name: "儲存變更" }).click();
        const answer = await patch;
        assertEqual(answer.status(), 200, "food update");
        assertEqual(requestBody(answer), { texture: "", general_notes: "" }, "only the emptied fields are sent");
        await form.getByRole("heading", { name: "新增食品至公共庫" }).waitFor();
        const kept = (await api(server, "GET", "/foods")).body.find((f) => f.id === food.id);
        assertEqual([kept.general_notes, kept.texture], [null, null], "note and texture as stored");

        // A fresh load of the page reads the food as stored.
        await openTab(page, server, "飯糰", "diet-wiki");
        await row.getByRole("button", { name: "編輯食品與營養標示" }).click();
        await form.getByRole("heading", { name: "編輯食品與營養標示" }).waitFor();
        assertEqual(await notes.inputValue(), "", "the note after a reload");
        await eachLook(page, (look) => screenshot(page, `diet-food-edit-${look}`));
      });
    },
  ],
  [
    "diet wiki: a food edit that cannot store a number as shown is refused beside the field, also with the panel closed",
    async (server) => {
      await ensurePets(server);
      const made = await api(server, "POST", "/foods", {
        species: "cat",
        brand: "Feline",
        product_name: "雞肉泥",
        food_type: "wet_main",
        moisture_pct: 78,
        protein_pct: 11.5,
      });
      assertEqual(made.status, 201, "fixture food");
      const food = made.body;
      await withPage(async (page) => {
        await openTab(page, server, "飯糰", "diet-wiki");
        const row = page.locator('[data-testid="food-row"]').filter({ hasText: "Feline・雞肉泥" });
        const form = page.locator('[data-testid="food-form"]');
        const panel = form.locator('[data-testid="nutrition-panel"]');
        const panelButton = form.getByRole("button", { name: /營養標示與條碼/ });
        const refusal = panel.locator('[data-testid="number-refusal"]');
        const patches = [];
        page.on("request", (r) => {
          if (isApiCall(r, { method: "PATCH", path: `/foods/${food.id}` })) patches.push(JSON.parse(r.postData()));
        });
        /** Presses save and tells whether the form refused with the reason beside a field, or sent a body. */
        const save = async () => {
          const patch = waitForApi(page, { method: "PATCH", path: `/foods/${food.id}` });
          await form.getByRole("button", { name: "儲存變更" }).click();
          return Promise.race([refusal.waitFor().then(() => "refused"), patch.then((r) => `sent ${r.request().postData()}`)]);
        };
        await row.getByRole("button", { name: "編輯食品與營養標示" }).click();
        await form.getByRole("heading", { name: "編輯食品與營養標示" }).waitFor();

        // The update keeps a number sent empty: an emptied moisture is refused, not answered "saved".
        const moisture = panel.getByLabel("水分 (%)");
        await moisture.fill("");
        assertEqual(await save(), "refused", "an emptied moisture");
        assertEqual(await refusal.textContent(), "已存的數值無法清空，請填入數字", "the reason beside the emptied field");
        await eachLook(page, async (look) => {
          await refusal.scrollIntoViewIfNeeded();
          await screenshot(page, `diet-food-number-kept-${look}`);
        });
        await moisture.fill("79");
        await refusal.waitFor({ state: "detached" });

        // A refused comma in the panel, then the panel closed: the save opens it again on the reason.
        const protein = panel.getByLabel("粗蛋白 (%)");
        await protein.fill("");
        await protein.click();
        await page.keyboard.type("1,5");
        await refusal.waitFor();
        await panelButton.click();
        await panel.waitFor({ state: "hidden" });
        assertEqual(await save(), "refused", "1,5 in a closed panel");
        assertEqual(await protein.isVisible(), true, "the panel is open on the refused field");
        assertEqual(patches, [], "nothing sent while refused");

        // Corrected, the save sends only the changes.
        await protein.fill("11.8");
        assertEqual(await save(), `sent ${JSON.stringify({ moisture_pct: 79, protein_pct: 11.8 })}`, "the corrected edit");
        await form.getByRole("heading", { name: "新增食品至公共庫" }).waitFor();
      });
    },
  ],
  [
    "care wiki: writes a note with a picture, a list and a link, pins it and finds it by search",
    async (server) => {
      await ensurePets(server);
      await withPage(async (page) => {
        await openTab(page, server, "飯糰", "diet-wiki");
        await page.locator('[data-subtab="wiki"]').click();
        const form = page.locator('[data-testid="wiki-form"]');
        await form.getByLabel("筆記標題").fill("健檢醫囑重點");
        await form.getByLabel("所屬寵物").selectOption({ label: "飯糰" });
        await form.getByLabel("標籤").fill("健檢,醫囑，Mochi、腎臟 飲水");
        await form
          .getByLabel("Markdown 內容")
          .fill(
            "# 腎臟追蹤\n- 每日飲水 **200 ml**\n- 追蹤 `BUN` 與 `CREA`\n[掛號](https://vet.example/book)\n<img src=x onerror=alert(1)>",
          );
        await form
          .locator('[data-testid="wiki-image"]')
          .setInputFiles({ name: "water.png", mimeType: "image/png", buffer: await notePng(page) });
        await page.waitForFunction(() => document.querySelector('[aria-label="Markdown 內容"]')?.value.includes("![water"));
        const created = waitForApi(page, { method: "POST", path: "/wiki" });
        await form.getByRole("button", { name: "儲存筆記" }).click();
        const reply = await created;
        assertEqual(reply.status(), 201, "note create");
        assertEqual(requestBody(reply).tags, ["健檢", "醫囑", "Mochi", "腎臟", "飲水"], "tags");
        assert(!("pinned" in requestBody(reply)), "a new note is not pinned");
        const noteId = (await reply.json()).id;

        const card = page.locator('[data-testid="wiki-card"]').filter({ hasText: "健檢醫囑重點" });
        const md = card.locator('[data-testid="markdown"]');
        await md.locator("h3", { hasText: "腎臟追蹤" }).waitFor();
        await md.locator("strong", { hasText: "200 ml" }).waitFor();
        await md.locator("code", { hasText: "CREA" }).waitFor();
        await md.getByText("[掛號](https://vet.example/book)").waitFor();
        await md.getByText("<img src=x onerror=alert(1)>").waitFor();
        assertEqual(await md.locator("a").count(), 0, "no links are made");
        const picture = md.locator("img");
        assertEqual(await picture.count(), 1, "one picture");
        assert(
          /\/api\/v1\/files\/.+\?token=/.test(await picture.getAttribute("src")),
          "the picture goes through the media URL helper",
        );
        await page.waitForFunction(() =>
          [...document.querySelectorAll('[data-testid="markdown"] img')].every((i) => i.naturalWidth > 0),
        );
        await card.getByText("#Mochi").waitFor();

        // A second, later note comes first until the first is pinned.
        await api(server, "POST", "/wiki", { title: "寄宿交接清單", content_markdown: "- 飼料\n- 藥品" });
        await page.locator('aside [data-tab="dashboard"]').click();
        await page.locator('aside [data-tab="diet-wiki"]').click();
        await page.locator('[data-subtab="wiki"]').click();
        const titles = () => page.locator('[data-testid="wiki-card"] h3').first().textContent();
        await page.locator('[data-testid="wiki-card"]').filter({ hasText: "寄宿交接清單" }).waitFor();
        assertEqual(await titles(), "寄宿交接清單", "latest first before pinning");
        // A pin the server could not make leaves the order, with the reason on the note.
        await refuseWrite(page, "PATCH", `/wiki/${noteId}`);
        const refusedPin = waitForApi(page, { method: "PATCH", path: `/wiki/${noteId}` });
        await card.getByRole("button", { name: "置頂" }).click();
        assertEqual((await refusedPin).status(), 500, "refused pin");
        const pinRefusal = card.getByRole("alert").filter({ hasText: WRITE_FAILED });
        await pinRefusal.waitFor();
        const pin = waitForApi(page, { method: "PATCH", path: `/wiki/${noteId}` });
        await card.getByRole("button", { name: "置頂" }).click();
        assertEqual(requestBody(await pin), { pinned: true }, "pin body");
        await card.getByRole("button", { name: "取消置頂" }).waitFor();
        assertEqual(await pinRefusal.count(), 0, "the refusal once the note is pinned");
        assertEqual((await titles())?.trim(), "健檢醫囑重點", "the pinned note comes first");

        const search = page.getByLabel("搜尋維基");
        await search.fill("  MOCHI ");
        await card.waitFor();
        assertEqual(await page.locator('[data-testid="wiki-card"]').count(), 1, "found by a tag in another case");
        await search.fill("藥品");
        await page.locator('[data-testid="wiki-card"]').filter({ hasText: "寄宿交接清單" }).waitFor();
        await search.fill("沒有這個字");
        await page.getByText("尚無維基筆記").waitFor();
        await search.fill("");
        await md.locator("img").click();
        const preview = page.locator('[data-testid="markdown-preview"]');
        await preview.waitFor();
        await screenshot(page, "wiki-picture-preview-zh-TW-light");
        await preview.getByRole("button", { name: "關閉" }).click();
        await preview.waitFor({ state: "detached" });
        // Esc closes it as well, and the focus goes back to the picture.
        const pictureButton = md.locator("button").filter({ has: page.locator("img") });
        await pictureButton.focus();
        await page.keyboard.press("Enter");
        await preview.waitFor();
        await page.keyboard.press("Escape");
        await preview.waitFor({ state: "detached" });
        assert(await pictureButton.evaluate((el) => el === document.activeElement), "focus back on the picture");
        await screenshot(page, "wiki-zh-TW-light");

        // Editing a note from far down brings its form back into view inside <main>.
        await page.setViewportSize({ width: 1280, height: 560 });
        await page.locator("main").evaluate((m) => m.scrollTo(0, m.scrollHeight));
        await card.getByRole("button", { name: "編輯筆記" }).click();
        await form.getByRole("heading", { name: "編輯 Markdown 養護筆記" }).waitFor();
        await page.waitForFunction(() => {
          const main = document.querySelector("main").getBoundingClientRect();
          const heading = document.querySelector('[data-testid="wiki-form"] h2').getBoundingClientRect();
          return heading.top >= main.top && heading.bottom <= main.bottom;
        });
        await form.getByRole("button", { name: "取消編輯" }).click();
      });
    },
  ],
  // One test per screen and colour scheme: several browsers in one test outgrow the runner's time limit.
  ...["light", "dark"].map((colorScheme) => [
    `diet wiki screenshots: desktop and phone width, ${colorScheme}`,
    async (server) => {
      await ensurePets(server);
      // Run alone, the test brings its own food and note.
      if ((await api(server, "GET", "/foods")).body.length === 0) {
        await api(server, "POST", "/foods", {
          brand: "Ziwi",
          product_name: "雞肉主食罐",
          food_type: "wet_main",
          moisture_pct: 78,
          protein_pct: 11.5,
          fat_pct: 5.5,
        });
      }
      if ((await api(server, "GET", "/wiki")).body.length === 0) {
        await api(server, "POST", "/wiki", {
          title: "健檢醫囑重點",
          content_markdown: "# 腎臟追蹤\n- 每日飲水 **200 ml**",
          tags: ["健檢"],
        });
      }
      await withPage(
        async (page) => {
          await openTab(page, server, "飯糰", "diet-wiki");
          await page.getByRole("button", { name: "多寵對比矩陣" }).click();
          await page.locator('[data-testid="food-row"]').first().waitFor();
          await screenshot(page, `diet-wiki-desktop-${colorScheme}`);
          await page.locator('[data-testid="nutrition-chip"]').first().click();
          const card = page.locator('[data-testid="nutrition-card"]');
          await card.waitFor();
          await screenshot(page, `diet-card-desktop-${colorScheme}`);
          await card.click({ position: { x: 5, y: 5 } });
          await card.waitFor({ state: "detached" });
          await page.locator('[data-subtab="wiki"]').click();
          await page.locator('[data-testid="wiki-card"]').first().waitFor();
          await screenshot(page, `wiki-desktop-${colorScheme}`);
          await page.setViewportSize({ width: 390, height: 844 });
          await screenshot(page, `wiki-phone-${colorScheme}`);
          await page.locator('[data-subtab="diet"]').click();
          await screenshot(page, `diet-wiki-phone-${colorScheme}`);
          await page.locator('[data-testid="nutrition-chip"]').first().click();
          await card.waitFor();
          await screenshot(page, `diet-card-phone-${colorScheme}`);
        },
        { colorScheme },
      );
    },
  ]),
];
