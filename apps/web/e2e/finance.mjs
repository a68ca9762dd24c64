// End-to-end tests of the finance screen and the base-currency setting, with both rate feeds played by
// stand-in servers on 127.0.0.1 (the server learns their addresses from the environment at start).
import { createServer } from "node:http";
import { readFileSync } from "node:fs";
import { api, assert, assertEqual, openBrowser, screenshot, waitForApi } from "./harness.mjs";
import { WRITE_FAILED, refuseWrite } from "./journal.mjs";

/** The feeds answer USD at 32 TWD while `feeds.up`; otherwise both fail with 503. */
const feeds = { up: true };

function standIn(handler) {
  const server = createServer(handler);
  server.listen(0, "127.0.0.1");
  server.unref();
  return server;
}

const primary = standIn((req, res) => {
  if (feeds.up && req.url === "/npm/@quorbel/currency-api@latest/v1/currencies/twd.json") {
    res.writeHead(200, { "Content-Type": "application/json" });
    res.end(JSON.stringify({ date: "2026-01-01", twd: { usd: 0.03125, jpy: 4.6, twd: 1 } }));
    return;
  }
  res.writeHead(503);
  res.end();
});
const fallback = standIn((req, res) => {
  res.writeHead(503);
  res.end();
});
await Promise.all([primary, fallback].map((s) => new Promise((r) => (s.listening ? r() : s.once("listening", r)))));
process.env.TAVVIK_RATES_PRIMARY_BASE = `http://127.0.0.1:${primary.address().port}`;
process.env.TAVVIK_RATES_FALLBACK_BASE = `http://127.0.0.1:${fallback.address().port}`;

const pad = (n) => String(n).padStart(2, "0");
const localDate = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const daysFromToday = (n) => {
  const d = new Date();
  d.setDate(d.getDate() + n);
  return localDate(d);
};

/** Waits until the element reads `text`; a timeout names what it read instead. */
async function waitForText(locator, text, what) {
  let seen = null;
  for (let i = 0; i < 100; i += 1) {
    seen = await locator.innerText().catch(() => null);
    if (seen === text) return;
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`${what}: expected ${JSON.stringify(text)}, still ${JSON.stringify(seen)}`);
}

async function withPage(fn, options = {}) {
  const browser = await openBrowser(options);
  try {
    return await fn(browser.page);
  } finally {
    await browser.close();
  }
}

/** Opens the finance screen and waits for its catch-up call; resolves to that call's reply. */
async function openFinance(page, server) {
  const due = waitForApi(page, { method: "POST", path: "/recurring-expenses/process-due" });
  await page.goto(`${server.baseUrl}/?tab=finance&token=${server.token}`);
  await page.locator('[data-testid="finance-screen"]').waitFor();
  const reply = await due;
  assertEqual(reply.status(), 200, "catch-up status");
  return reply.json();
}

/**
 * Plays the order a busy machine can produce on the next opening: the expense list is read before the
 * catch-up posts, and the lists read before the catch-up answers reach the page only after its answer.
 * The page leaves the screen first, so only the next opening's requests are held.
 */
async function listsAnswerAfterCatchUp(page) {
  await page.goto("about:blank");
  let listRead;
  const listReadNow = new Promise((r) => (listRead = r));
  let caughtUp = false;
  let release;
  const released = new Promise((r) => (release = r));
  const held = [];
  const lists = /\/api\/v1\/(expenses|expenses\/stats|recurring-expenses)(\?.*)?$/;
  const due = "**/api/v1/recurring-expenses/process-due";
  await page.route(lists, async (route) => {
    if (route.request().method() !== "GET") return route.fallback();
    if (caughtUp) {
      // The page asks again once it has taken in the catch-up's answer: only now may the older answers land.
      release();
      return route.fallback();
    }
    const answer = (async () => {
      const response = await route.fetch();
      if (/\/expenses(\?.*)?$/.test(route.request().url())) listRead();
      await released;
      await route.fulfill({ response });
    })();
    held.push(answer.catch(() => undefined));
    return answer;
  });
  await page.route(due, async (route) => {
    await listReadNow;
    const response = await route.fetch();
    caughtUp = true;
    await route.fulfill({ response });
  });
  return async () => {
    release();
    await Promise.all(held);
    await Promise.all([page.unroute(lists), page.unroute(due)]);
  };
}

const rowsText = (page) => page.locator('[data-testid="expense-row"]').allInnerTexts();

/** Removes every live expense, template and comparison, so each test starts from an empty ledger. */
async function clearLedger(server) {
  for (const [list, item] of [
    ["/expenses", "/expenses"],
    ["/recurring-expenses", "/recurring-expenses"],
    ["/price-comparisons", "/price-comparisons"],
  ]) {
    const rows = (await api(server, "GET", list)).body ?? [];
    for (const row of rows) await api(server, "DELETE", `${item}/${row.id}`);
  }
}

async function withPets(server, names, fn) {
  const pets = [];
  try {
    for (const name of names) {
      const r = await api(server, "POST", "/pets", { name, species: "cat" });
      assertEqual(r.status, 201, `fixture pet ${name}`);
      pets.push(r.body);
    }
    return await fn(pets);
  } finally {
    for (const p of pets) await api(server, "DELETE", `/pets/${p.id}`);
  }
}

/** A ledger worth looking at: months, categories, currencies, a discount, a planned cost and a template. */
async function seedForLooks(server) {
  const existing = (await api(server, "GET", "/expenses")).body ?? [];
  if (existing.some((e) => e.item_name === "年度血檢")) return;
  const rows = [
    ["2025-01-12", "medical", "年度血檢", 320000, 0, "TWD", "paid", "獸醫院"],
    ["2025-02-03", "dry_food", "無穀雞肉乾糧 5kg", 128000, 15000, "TWD", "paid", "線上電商"],
    ["2025-02-20", "wet_food", "主食罐 24 入", 4200, 0, "USD", "paid", "Import shop"],
    ["2025-03-08", "litter", "豆腐砂 6L × 6", 89900, 0, "TWD", "paid", "寵物用品店"],
    ["2025-03-15", "treats", "凍乾雞胸", 45000, 5000, "TWD", "paid", null],
    ["2025-04-02", "grooming", "洗澡美容", 80000, 0, "TWD", "paid", "美容院"],
    ["2025-06-30", "medical", "結紮手術（預約）", 600000, 0, "TWD", "planned", "獸醫院"],
  ];
  for (const [
    expense_date,
    category,
    item_name,
    original_amount_minor,
    discount_amount_minor,
    currency,
    status,
    vendor,
  ] of rows) {
    await api(server, "POST", "/expenses", {
      expense_date,
      category,
      item_name,
      original_amount_minor,
      discount_amount_minor,
      currency,
      status,
      vendor,
    });
  }
  await api(server, "POST", "/recurring-expenses", {
    category: "medical",
    item_name: "寵物醫療險",
    amount_minor: 35000,
    interval_days: 30,
    next_due_date: daysFromToday(12),
    vendor: "保險公司",
  });
  await api(server, "POST", "/price-comparisons", {
    category: "litter",
    product_name: "豆腐砂 6L × 6 包箱購",
    brand: "貓侍",
    pack_count: 6,
    unit_weight_grams: 2500,
    unit_volume_liters: 6,
    total_price_minor: 89900,
    vendor: "線上通路",
    recorded_at: daysFromToday(0),
  });
  // A label long enough to be cut: the chart must show its start and the ellipsis, not lose the start.
  await api(server, "POST", "/price-comparisons", {
    category: "litter",
    product_name: "無穀乾糧超長名稱測試一號加大包",
    brand: "品牌",
    pack_count: 1,
    unit_weight_grams: 10000,
    total_price_minor: 99900,
    recorded_at: daysFromToday(0),
  });
}

export const financeTests = [
  [
    "finance: an expense or a comparison edited here keeps another page's concurrent change, and a price keeps its currency",
    async (server) => {
      const expense = (
        await api(server, "POST", "/expenses", {
          status: "paid",
          expense_date: "2026-12-01",
          category: "medical",
          item_name: "Shampoo",
          currency: "TWD",
          original_amount_minor: 50000,
          discount_amount_minor: 0,
        })
      ).body;
      const comparison = (
        await api(server, "POST", "/price-comparisons", {
          category: "litter",
          product_name: "Pine litter",
          pack_count: 1,
          unit_weight_grams: 5000,
          currency: "TWD",
          total_price_minor: 29900,
          recorded_at: "2026-12-01",
        })
      ).body;
      assert(expense?.id && comparison?.id, "expense and comparison made");
      try {
        await withPage(async (page) => {
          await openFinance(page, server);
          const row = page.locator(`[data-testid="expense-row"][data-expense-id="${expense.id}"]`);
          await row.getByRole("button", { name: "編輯帳目" }).click();
          const form = page.locator('[data-testid="expense-form"]');
          assertEqual(await form.locator('input[name="original_price"]').inputValue(), "500", "price shown");
          // Another page sets the vendor and the category meanwhile.
          const other = await api(server, "PATCH", `/expenses/${expense.id}`, { vendor: "Vet shop", category: "grooming" });
          assertEqual(other.status, 200, "the other page's expense edit");
          await form.locator('input[name="original_price"]').fill("450");
          const saved = waitForApi(page, { method: "PATCH", path: `/expenses/${expense.id}` });
          await form.locator('[data-testid="expense-submit"]').click();
          const response = await saved;
          assertEqual(response.status(), 200, "the expense edit");
          assertEqual(
            JSON.parse(response.request().postData()),
            { original_amount_minor: 45000, currency: "TWD", discount_amount_minor: 0 },
            "the expense edit's body: the amount with its currency and discount",
          );
          const storedExpense = (await api(server, "GET", "/expenses")).body.find((e) => e.id === expense.id);
          assertEqual(
            [storedExpense.vendor, storedExpense.category, storedExpense.original_amount_minor],
            ["Vet shop", "grooming", 45000],
            "the expense after both edits",
          );

          await page.locator('[data-subtab="compare"]').click();
          const ranking = page.locator('[data-testid="ranking-row"]').filter({ hasText: "Pine litter" });
          await ranking.getByRole("button", { name: "編輯比價商品" }).click();
          const compare = page.locator('[data-testid="compare-form"]');
          await compare.locator('input[name="total_price"]').waitFor();
          // Another page switches the row to USD meanwhile.
          const switched = await api(server, "PATCH", `/price-comparisons/${comparison.id}`, { currency: "USD" });
          assertEqual(switched.status, 200, "the other page's currency switch");
          await compare.locator('input[name="total_price"]').fill("450");
          const compared = waitForApi(page, { method: "PATCH", path: `/price-comparisons/${comparison.id}` });
          await compare.locator('[data-testid="compare-submit"]').click();
          const reply = await compared;
          assertEqual(reply.status(), 200, "the comparison edit");
          assertEqual(
            JSON.parse(reply.request().postData()),
            { total_price_minor: 45000, currency: "TWD" },
            "the comparison edit's body: the price with its currency",
          );
          const stored = (await api(server, "GET", "/price-comparisons")).body.find((c) => c.id === comparison.id);
          assertEqual([stored.currency, stored.total_price_minor], ["TWD", 45000], "the comparison after both edits");
        });
      } finally {
        await api(server, "DELETE", `/expenses/${expense.id}`);
        await api(server, "DELETE", `/price-comparisons/${comparison.id}`);
      }
    },
  ],
  [
    "finance: an edited comparison whose stored sizes lie off the fields' grids keeps them when only its vendor changes",
    async (server) => {
      const made = await api(server, "POST", "/price-comparisons", {
        category: "litter",
        product_name: "Tofu litter 5 lb",
        pack_count: 6,
        unit_weight_grams: 2267.96,
        unit_volume_liters: 6.04,
        total_price_minor: 89900,
        recorded_at: "2025-05-01",
      });
      assertEqual(made.status, 201, "comparison made");
      try {
        await withPage(async (page) => {
          await openFinance(page, server);
          await page.locator('[data-subtab="compare"]').click();
          const row = page.locator('[data-testid="ranking-row"]').filter({ hasText: "Tofu litter 5 lb" });
          await row.getByRole("button", { name: "編輯比價商品" }).click();
          const form = page.locator('[data-testid="compare-form"]');
          // Shown on the grids the fields take; the stored sizes are what the household wrote, and stay.
          assertEqual(await form.locator('input[name="unit_weight_grams"]').inputValue(), "2268", "weight shown");
          await form.locator('input[name="vendor"]').fill("Pet shop");
          const saved = waitForApi(page, { method: "PATCH", path: `/price-comparisons/${made.body.id}` });
          await form.locator('[data-testid="compare-submit"]').click();
          assertEqual((await saved).status(), 200, "edit saved");
          const stored = (await api(server, "GET", "/price-comparisons")).body.find((c) => c.id === made.body.id);
          assertEqual(
            [stored.vendor, stored.unit_weight_grams, stored.unit_volume_liters],
            ["Pet shop", 2267.96, 6.04],
            "vendor and sizes after the edit",
          );
        });
      } finally {
        await api(server, "DELETE", `/price-comparisons/${made.body.id}`);
      }
    },
  ],
  [
    "finance: refreshes rates, books a foreign expense in the base currency and marks a planned one paid",
    async (server) => {
      await clearLedger(server);
      feeds.up = true;
      await withPage(async (page) => {
        await openFinance(page, server);
        const refreshed = waitForApi(page, { method: "POST", path: "/settings/exchange-rates/refresh" });
        await page.locator('[data-testid="refresh-rates"]').click();
        const rates = await (await refreshed).json();
        assertEqual(rates.rates_to_base.USD, 32, "refreshed USD rate");

        const form = page.locator('[data-testid="expense-form"]');
        await form.locator('input[name="item_name"]').fill("Vaccine abroad");
        await form.locator('select[name="currency"]').selectOption("USD");
        await form.locator('input[name="original_price"]').fill("10.5");
        const created = waitForApi(page, { method: "POST", path: "/expenses", body: { item_name: "Vaccine abroad" } });
        await form.locator('[data-testid="expense-submit"]').click();
        const body = JSON.parse((await created).request().postData());
        assertEqual(body.original_amount_minor, 1050, "minor units sent");
        assertEqual(body.discount_amount_minor, 0, "discount sent");
        const row = page.locator('[data-testid="expense-row"]').filter({ hasText: "Vaccine abroad" });
        await row.waitFor();
        assertEqual(await row.locator('[data-testid="base-amount"]').innerText(), "TWD 336", "base amount of USD 10.50");
        assert((await row.innerText()).includes("USD 10.50"), "amount in its own currency");

        // A planned expense turns paid from the table.
        await form.locator('input[name="item_name"]').fill("Dental plan");
        await form.locator('select[name="status"]').selectOption("planned");
        await form.locator('input[name="original_price"]').fill("1500");
        await form.locator('[data-testid="expense-submit"]').click();
        const planned = page.locator('[data-testid="expense-row"]').filter({ hasText: "Dental plan" });
        await planned.locator('[data-testid="mark-paid"]').waitFor();
        await page.locator('[data-testid="total-planned-value"]').filter({ hasText: "TWD 1,500" }).waitFor();
        // Refused by the server: the row stays planned, with the reason under it.
        const markPaid = /\/api\/v1\/expenses\/[^/]+\/mark-paid$/;
        await refuseWrite(page, "POST", markPaid);
        const refusedPaid = waitForApi(page, { method: "POST", path: markPaid });
        await planned.locator('[data-testid="mark-paid"]').click();
        assertEqual((await refusedPaid).status(), 500, "refused mark-paid");
        const paidRefusal = page.locator('[data-testid="expense-table"]').getByRole("alert").filter({ hasText: WRITE_FAILED });
        await paidRefusal.waitFor();
        await screenshot(page, "finance-mark-paid-refused-1280-light");
        const paid = waitForApi(page, { method: "POST", path: /^\/api\/v1\/expenses\/[^/]+\/mark-paid$/ });
        await planned.locator('[data-testid="mark-paid"]').click();
        assertEqual((await paid).request().postData(), null, "mark-paid sends no body");
        await planned.getByText("已實付").waitFor();
        assertEqual(await paidRefusal.count(), 0, "the refusal once the expense is paid");
        await page.locator('[data-testid="total-paid-value"]').filter({ hasText: "TWD 1,836" }).waitFor();
        assertEqual(await page.locator('[data-testid="total-planned-value"]').innerText(), "TWD 0", "planned after mark-paid");

        // Both feeds down: the rates stay and the server's words are shown.
        feeds.up = false;
        await page.locator('[data-testid="refresh-rates"]').click();
        const banner = page.locator('[data-testid="finance-banner"]');
        await banner.waitFor();
        assert((await banner.innerText()).startsWith("無法連線至公共匯率來源（目前將沿用本地快取）: "), "banner text");
        assertEqual((await api(server, "GET", "/settings/exchange-rates")).body.rates_to_base.USD, 32, "rates kept");
      });
    },
  ],
  [
    "finance: filters by pet and month with totals that agree with the table",
    async (server) => {
      await clearLedger(server);
      await withPets(server, ["帳本貓", "帳本狗"], async ([cat, dog]) => {
        const add = (pet_id, expense_date, original_amount_minor, status = "paid") =>
          api(server, "POST", "/expenses", {
            pet_id,
            expense_date,
            category: "dry_food",
            item_name: `${expense_date} ${original_amount_minor}`,
            original_amount_minor,
            status,
          });
        await add(cat.id, "2025-03-02", 12000);
        await add(cat.id, "2025-03-20", 3455);
        await add(cat.id, "2025-03-21", 50000, "planned");
        await add(cat.id, "2025-04-01", 999);
        await add(dog.id, "2025-03-05", 77700);
        await add(null, "2025-03-06", 2000);
        // Years outside the ones always offered: an old bill and planned costs of later years.
        await add(cat.id, "2022-11-30", 1500);
        await add(cat.id, "2030-01-15", 8000, "planned");
        await add(cat.id, "2031-01-15", 8000, "planned");
        await withPage(async (page) => {
          await openFinance(page, server);
          await page.locator('[data-testid="expense-row"]').nth(5).waitFor();
          await page.locator('[data-testid="filter-pet"]').selectOption(cat.id);
          const listed = waitForApi(page, { path: "/expenses", query: { pet_id: cat.id, month: "2025-03" } });
          await page.locator('[data-testid="filter-month"]').fill("2025-03");
          const url = new URL((await listed).url());
          assertEqual([...url.searchParams.keys()], ["pet_id", "month"], "query of the filtered list");
          await page.waitForFunction(() => document.querySelectorAll('[data-testid="expense-row"]').length === 3);
          const rows = await rowsText(page);
          assert(
            rows.every((t) => t.includes("2025-03")),
            "only March rows",
          );
          // 120 + 34.55 paid (TWD shows whole units: 155), 500 planned. The totals have a call of their own,
          // which may answer after the list.
          await waitForText(page.locator('[data-testid="total-paid-value"]'), "TWD 155", "paid total");
          assertEqual(await page.locator('[data-testid="total-planned-value"]').innerText(), "TWD 500", "planned total");
          assertEqual(await page.locator('[data-testid="page-footer"]').innerText(), "第 1 / 1 頁・共 3 筆", "footer");

          // A year clears the month; reset clears everything.
          await page.locator('[data-testid="filter-year"]').selectOption("2025");
          assertEqual(await page.locator('[data-testid="filter-month"]').inputValue(), "", "month after a year");
          await page.waitForFunction(() => document.querySelectorAll('[data-testid="expense-row"]').length === 4);
          // The list holds 2025 only now; the ledger's other years stay on offer, and each is reachable.
          const offered = () =>
            page.locator('[data-testid="filter-year"] option').evaluateAll((options) => options.map((o) => o.value));
          const now = new Date().getFullYear();
          const always = Array.from({ length: Math.max(now, 2027) - 2023 }, (_, i) => String(2024 + i));
          assertEqual(await offered(), ["", "2022", ...always, "2030", "2031"], "years offered while 2025 is chosen");
          for (const year of ["2022", "2031"]) {
            const listed = waitForApi(page, { path: "/expenses", query: { pet_id: cat.id, year } });
            await page.locator('[data-testid="filter-year"]').selectOption(year);
            assertEqual((await listed).status(), 200, `list of ${year}`);
            await page.waitForFunction(
              (y) =>
                [...document.querySelectorAll('[data-testid="expense-row"]')].map((r) => r.textContent.includes(y)).join() ===
                "true",
              year,
            );
          }
          await page.getByText("重設篩選").click();
          await page.waitForFunction(() => document.querySelectorAll('[data-testid="expense-row"]').length === 9);
        });
      });
    },
  ],
  [
    "finance: posts a recurring template once however often the screen opens",
    async (server) => {
      await clearLedger(server);
      await withPage(async (page) => {
        assertEqual((await openFinance(page, server)).processed_count, 0, "nothing due at first");
        await page.locator('[data-testid="recurring-toggle"]').click();
        const form = page.locator('[data-testid="recurring-form"]');
        await form.getByLabel("項目名稱").fill("寵物醫療險");
        await form.getByLabel("金額").fill("350");
        await form.getByLabel("週期天數").fill("30");
        await form.locator('input[type="date"]').fill(daysFromToday(-40));
        // Refused by the server: the form stays open with what was typed, and says why.
        await refuseWrite(page, "POST", "/recurring-expenses");
        const refusedTemplate = waitForApi(page, { method: "POST", path: "/recurring-expenses" });
        await form.getByRole("button", { name: "儲存定期項目" }).click();
        assertEqual((await refusedTemplate).status(), 500, "refused template");
        await form.getByRole("alert").filter({ hasText: WRITE_FAILED }).waitFor();
        assertEqual(await form.getByLabel("項目名稱").inputValue(), "寵物醫療險", "the name after a refusal");
        await form.getByRole("button", { name: "儲存定期項目" }).click();
        await form.waitFor({ state: "detached" });
        await page.locator('[data-testid="recurring-row"]').filter({ hasText: "寵物醫療險" }).waitFor();
        assertEqual(await page.locator('[data-testid="expense-row"]').count(), 0, "nothing posted by the save");

        // Opening the screen posts the two missed dates, once; the lists loading beside the catch-up
        // must still end up showing its postings.
        const unroute = await listsAnswerAfterCatchUp(page);
        const first = await openFinance(page, server);
        assertEqual(first.processed_count, 2, "posted on the next opening");
        await page.waitForFunction(() => document.querySelectorAll('[data-testid="expense-row"]').length === 2);
        await page
          .locator('[data-testid="recurring-row"]')
          .filter({ hasText: `下次 ${daysFromToday(20)}` })
          .waitFor();
        await waitForText(page.locator('[data-testid="total-paid-value"]'), "TWD 700", "paid total after the catch-up");
        await unroute();
        const again = await openFinance(page, server);
        assertEqual(again.processed_count, 0, "nothing posted the second time");
        await page.locator('[data-testid="expense-row"]').nth(1).waitFor();
        assertEqual(await page.locator('[data-testid="expense-row"]').count(), 2, "rows after the second opening");
      });
    },
  ],
  [
    "finance: ranks three products by unit price and downloads the ledger as CSV",
    async (server) => {
      await clearLedger(server);
      await api(server, "POST", "/expenses", {
        expense_date: "2025-05-01",
        category: "litter",
        item_name: "Litter, tofu",
        original_amount_minor: 45000,
      });
      await withPage(async (page) => {
        await openFinance(page, server);
        await page.locator('[data-subtab="compare"]').click();
        const form = page.locator('[data-testid="compare-form"]');
        const add = async (product, packs, grams, total) => {
          await form.locator('input[name="product_name"]').fill(product);
          await form.locator('input[name="pack_count"]').fill(String(packs));
          await form.locator('input[name="unit_weight_grams"]').fill(String(grams));
          await form.locator('input[name="total_price"]').fill(String(total));
          const saved = waitForApi(page, { method: "POST", path: "/price-comparisons", body: { product_name: product } });
          await form.locator('[data-testid="compare-submit"]').click();
          assertEqual((await saved).status(), 201, `saved ${product}`);
        };
        await add("Mid", 1, 2000, 500); // 250 / kg
        await add("Cheap", 3, 2000, 1200); // 200 / kg
        await add("Dear", 2, 500, 400); // 400 / kg
        await page.waitForFunction(() => document.querySelectorAll('[data-testid="ranking-row"]').length === 3);
        const ranked = await page.locator('[data-testid="ranking-row"]').allInnerTexts();
        assertEqual(
          ranked.map((t) => ["Cheap", "Mid", "Dear"].find((n) => t.includes(n))),
          ["Cheap", "Mid", "Dear"],
          "order",
        );
        assert(ranked[0].includes("TWD 200 / kg") && ranked[0].includes("(TWD 20 / 100g)"), `cheapest row: ${ranked[0]}`);
        assertEqual(await page.locator('[data-testid="ranking-chart"] [data-bars]').getAttribute("data-bars"), "3", "bars");
        // The chart grew with each bar: its drawing follows the element's new height.
        await page.waitForFunction(() => {
          const box = document.querySelector('[data-testid="ranking-chart"] [data-bars]');
          const canvas = box?.querySelector("canvas");
          return !!canvas && Math.abs(canvas.getBoundingClientRect().height - box.getBoundingClientRect().height) < 1;
        });

        // Per litre nothing qualifies: chart gone, table empty.
        await page.locator('[data-sort="liter"]').click();
        await page.getByText("目前無符合此分類或排序維度的比價商品").waitFor();
        assertEqual(await page.locator('[data-testid="ranking-chart"]').count(), 0, "no chart without litre prices");
        await page.locator('[data-sort="kg"]').click();
        await page.locator('[data-testid="ranking-row"]').nth(2).waitFor();

        // A delete the server could not make leaves the product, with the reason under its row.
        await refuseWrite(page, "DELETE", /\/api\/v1\/price-comparisons\/[^/?]+$/);
        const refusedDelete = waitForApi(page, { method: "DELETE", path: /^\/api\/v1\/price-comparisons\/[^/]+$/ });
        await page
          .locator('[data-testid="ranking-row"]')
          .filter({ hasText: "Dear" })
          .getByRole("button", { name: "刪除" })
          .click();
        assertEqual((await refusedDelete).status(), 500, "refused comparison delete");
        await page.locator('[data-testid="ranking-table"]').getByRole("alert").filter({ hasText: WRITE_FAILED }).waitFor();
        assertEqual(await page.locator('[data-testid="ranking-row"]').count(), 3, "rows after a refused delete");

        const downloading = page.waitForEvent("download");
        await page.locator('[data-testid="export-csv"]').click();
        const file = await downloading;
        assertEqual(file.suggestedFilename(), "fernwhist-expenses.csv", "file name");
        const text = readFileSync(await file.path(), "utf8");
        assert(text.startsWith("\ufeff日期,狀態,分類,項目,幣別,原價,折扣,實付淨額,折合主幣別,通路,備註\n"), "header line");
        assert(text.includes('2025-05-01,paid,litter,"Litter, tofu",TWD,450.00,0.00,450.00,450.00 TWD,,\n'), text);
      });
    },
  ],
  [
    "finance: the base currency in the settings, and the screen's own texts in English",
    async (server) => {
      await withPage(async (page) => {
        await page.goto(`${server.baseUrl}/?tab=settings&token=${server.token}`);
        const select = page.locator('[data-testid="base-currency-select"]');
        await select.waitFor();
        assertEqual(await select.inputValue(), "TWD", "stored base currency");
        const patch = waitForApi(page, { method: "PATCH", path: "/settings", body: { settings: { base_currency: "USD" } } });
        await select.selectOption("USD");
        assertEqual(JSON.parse((await patch).request().postData()), { settings: { base_currency: "USD" } }, "PATCH body");
        const restore = waitForApi(page, { method: "PATCH", path: "/settings", body: { settings: { base_currency: "TWD" } } });
        await select.selectOption("TWD");
        await restore;
        // A change the server refuses says why under its select, which keeps the stored choice; the language
        // select beside it does the same.
        for (const [control, value, stored] of [
          [select, { base_currency: "USD" }, "TWD"],
          [page.locator('[data-testid="locale-select"]'), { locale: "en-US" }, "zh-TW"],
        ]) {
          await refuseWrite(page, "PATCH", "/settings");
          const refused = waitForApi(page, { method: "PATCH", path: "/settings", body: { settings: value } });
          await control.selectOption(Object.values(value)[0]);
          assertEqual((await refused).status(), 500, `refused ${JSON.stringify(value)}`);
          await control.locator("xpath=ancestor::label/..").getByRole("alert").filter({ hasText: WRITE_FAILED }).waitFor();
          assertEqual(await control.inputValue(), stored, `the choice after a refused ${JSON.stringify(value)}`);
        }
        await screenshot(page, "settings-preferences-refused-1280-light");
      });
      try {
        await api(server, "PATCH", "/settings", { settings: { locale: "en-US" } });
        await withPage(async (page) => {
          await openFinance(page, server);
          await page.getByRole("heading", { name: "Ledger & Unit Price Compare" }).waitFor();
          await page
            .locator('[data-subtab="compare"]')
            .filter({ hasText: /^Price Compare$/ })
            .waitFor();
          await page
            .locator('[data-subtab="ledger"]')
            .filter({ hasText: /^Expense Ledger \(\d+\)$/ })
            .waitFor();
          await page.getByRole("button", { name: "Refresh Rates", exact: true }).waitFor();
          await page
            .getByText(
              "Multi-currency conversion, net-cost discounts, planned-to-paid workflow, and cross-currency unit price ranking.",
              { exact: true },
            )
            .waitFor();
          // Texts the dictionary does not carry stay Traditional Chinese.
          await page.getByText("統計維度篩選").waitFor();
          // A refused CSV whose reply gives no reason is reported in the screen's language.
          await page.route("**/api/v1/export/expenses.csv", (route) => route.fulfill({ status: 502, body: "" }), { times: 1 });
          await page.locator('[data-testid="export-csv"]').click();
          await page.getByTestId("finance-banner").getByText("Download failed (502)", { exact: true }).waitFor();
        });
      } finally {
        await api(server, "PATCH", "/settings", { settings: { locale: "zh-TW" } });
      }
    },
  ],
  [
    "finance: a refused expense or comparison save at phone width says why in its own form, in sight, until the next save goes through; an earlier banner goes",
    async (server) => {
      await seedForLooks(server);
      feeds.up = false;
      try {
        await withPage(
          async (page) => {
            await openFinance(page, server);
            await page.locator('[data-testid="expense-row"]').first().waitFor();
            // An earlier refusal of another kind stands in the banner at the screen's top.
            const banner = page.locator('[data-testid="finance-banner"]');
            const refresh = waitForApi(page, { method: "POST", path: "/settings/exchange-rates/refresh" });
            await page.locator('[data-testid="refresh-rates"]').click();
            assertEqual((await refresh).status() >= 400, true, "refused refresh");
            await banner.waitFor();

            /** Whether the element lies in the main area's part in sight, above the room kept for the bottom bar. */
            const inSight = (locator) =>
              locator.evaluate((el) => {
                const main = document.querySelector("main");
                const box = main.getBoundingClientRect();
                const bottom =
                  Math.min(box.bottom, window.innerHeight) - parseFloat(getComputedStyle(main).scrollPaddingBottom || "0");
                const r = el.getBoundingClientRect();
                return r.top >= Math.max(box.top, 0) && r.bottom <= bottom;
              });
            const cases = [
              ["ledger", "expense-form", "expense-submit", "/expenses", 400, "金額必須大於 0", "item_name", "Refused food"],
              [
                "compare",
                "compare-form",
                "compare-submit",
                "/price-comparisons",
                503,
                "服務暫時無法使用",
                "product_name",
                "Refused litter",
              ],
            ];
            const found = [];
            for (const [tab, formId, submitId, path, status, message, nameField, name] of cases) {
              await page.locator(`[data-subtab="${tab}"]`).click();
              const form = page.getByTestId(formId);
              await form.locator(`input[name="${nameField}"]`).fill(name);
              if (tab === "compare") {
                await form.locator('input[name="unit_weight_grams"]').fill("2000");
                await form.locator('input[name="total_price"]').fill("500");
              } else await form.locator('input[name="original_price"]').fill("120");
              await refuseWrite(page, "POST", path, {
                status,
                code: status === 400 ? "VALIDATION_ERROR" : "UNAVAILABLE",
                message,
              });
              const refused = waitForApi(page, { method: "POST", path, body: { [nameField]: name } });
              await form.getByTestId(submitId).focus();
              await page.keyboard.press("Enter");
              assertEqual((await refused).status(), status, `refused ${path}`);
              const note = form.getByRole("alert").filter({ hasText: message });
              await note.waitFor({ timeout: 5000 }).catch(() => {});
              const shown = (await note.count()) === 1;
              found.push([formId, shown, shown && (await inSight(note)), await banner.count()]);
              await screenshot(page, `finance-${formId}-refused-390`);
              const saved = waitForApi(page, { method: "POST", path, body: { [nameField]: name } });
              await form.getByTestId(submitId).click();
              assertEqual((await saved).status(), 201, `saved ${path}`);
              await page.waitForFunction((f) => document.querySelector(`[data-testid="${f}"] [role="alert"]`) === null, formId);
            }
            assertEqual(
              found,
              [
                ["expense-form", true, true, 0],
                ["compare-form", true, true, 0],
              ],
              "[form, its reason in it, in sight, banners left]",
            );
          },
          { viewport: { width: 390, height: 844 } },
        );
      } finally {
        feeds.up = true;
      }
    },
  ],
  ...["light", "dark"].map((colorScheme) => [
    `finance: looks finished at desktop and phone width, ${colorScheme}`,
    async (server) => {
      await seedForLooks(server);
      await withPage(
        async (page) => {
          for (const width of [1280, 390]) {
            await page.setViewportSize({ width, height: width === 1280 ? 1700 : 1400 });
            await openFinance(page, server);
            await page.locator('[data-testid="expense-row"]').first().waitFor();
            await page.locator('[data-testid="monthly-bars"] canvas').waitFor();
            await page.waitForTimeout(400);
            await screenshot(page, `finance-ledger-${width}-${colorScheme}`);
            if (width === 390) {
              await page.locator('[data-testid="expense-table"]').scrollIntoViewIfNeeded();
              await screenshot(page, `finance-ledger-table-${width}-${colorScheme}`);
              // A refused delete's reason under a row of the table, which scrolls sideways on a phone: it stands
              // in the part in sight, where the delete button was.
              const row = page.locator('[data-testid="expense-row"]').first();
              const expenseDelete = /\/api\/v1\/expenses\/[^/?]+$/;
              await refuseWrite(page, "DELETE", expenseDelete);
              const refusedDelete = waitForApi(page, { method: "DELETE", path: expenseDelete });
              await row.getByRole("button", { name: "刪除" }).click();
              assertEqual((await refusedDelete).status(), 500, "refused delete");
              const note = page.locator('[data-testid="expense-table"]').getByRole("alert").filter({ hasText: WRITE_FAILED });
              await note.waitFor();
              const inSight = await note.evaluate((el) => {
                const box = el.getBoundingClientRect();
                let scroller = el.parentElement;
                while (scroller && getComputedStyle(scroller).overflowX === "visible") scroller = scroller.parentElement;
                const sight = scroller.getBoundingClientRect();
                return [box.left >= sight.left, box.right <= sight.right];
              });
              assertEqual(inSight, [true, true], "the refusal's edges within the table's part in sight");
              await screenshot(page, `finance-ledger-delete-refused-${width}-${colorScheme}`);
            }
            await page.locator('[data-subtab="compare"]').click();
            await page.locator('[data-testid="ranking-chart"] canvas').waitFor();
            await page.waitForTimeout(400);
            await screenshot(page, `finance-compare-${width}-${colorScheme}`);
            if (width === 390) {
              await page.locator('[data-testid="ranking-table"]').scrollIntoViewIfNeeded();
              await screenshot(page, `finance-compare-table-${width}-${colorScheme}`);
            }
          }
        },
        { colorScheme },
      );
    },
  ]),
];
