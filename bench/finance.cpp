// The ledger and the compare tab: the expense list, statistics and CSV, the
// price comparisons, and the catch-up posting of recurring expenses.

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>

#include <nlohmann/json.hpp>

#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"

#include "harness.h"
#include "repo/expenses.h"
#include "repo/price_comparisons.h"
#include "repo/recurring_expenses.h"

namespace bench {

void seed_comparisons(RawDb& writer, int count) {
  sqlite3_stmt* ins = writer.prepare(
      "INSERT INTO price_comparisons (id, category, product_name, brand, pack_count,"
      " unit_weight_grams, unit_volume_liters, currency, total_price_minor, exchange_rate_to_base,"
      " vendor, recorded_at, notes, created_at, updated_at)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, NULL, ?10, ?11, NULL, ?12, ?12)");
  const char* categories[] = {"litter", "dry_food", "wet_food", "treats", "other"};
  writer.exec("BEGIN IMMEDIATE");
  for (int i = 0; i < count; ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "bench-pc-%04d", i);
    bind_text(ins, 1, id);
    bind_text(ins, 2, categories[i % 5]);
    bind_text(ins, 3, "Product " + std::to_string(i));
    bind_text(ins, 4, "Brand " + std::to_string(i % 17));
    sqlite3_bind_int(ins, 5, 1 + i % 6);
    // One in five is sold by volume only, one in five by both.
    if (i % 5 == 0) {
      sqlite3_bind_null(ins, 6);
    } else {
      sqlite3_bind_double(ins, 6, 500.0 + (i % 9) * 250.0);
    }
    if (i % 5 == 0 || i % 5 == 1) {
      sqlite3_bind_double(ins, 7, 1.5 + (i % 4));
    } else {
      sqlite3_bind_null(ins, 7);
    }
    bind_text(ins, 8, i % 4 == 0 ? "USD" : "TWD");
    sqlite3_bind_int64(ins, 9, 19900 + (i * 7919) % 150000);
    bind_text(ins, 10, "Shop " + std::to_string(i % 11));
    const auto day = tavvik::util::add_days(tavvik::util::today_utc(), -(i * 3));
    bind_text(ins, 11, tavvik::util::format_date(day));
    bind_text(ins, 12, "2026-12-14T12:00:00.000Z");
    if (!RawDb::done(ins)) {
      std::cerr << "comparison seed failed: " << sqlite3_errmsg(writer.handle()) << "\n";
      std::exit(1);
    }
  }
  writer.exec("COMMIT");
}

void remove_comparisons(RawDb& writer) {
  writer.exec("DELETE FROM price_comparisons WHERE id LIKE 'bench-pc-%'");
}

// Catch-up posting of 20 templates each ten years behind, yearly: 11 due
// dates each, so the first call posts all 220 and the second finds none.
// Each round inserts the templates, times both calls, then removes what they
// wrote (untimed). The SQLite column runs the same statements in one
// transaction and rolls them back.
void catch_up_figures(Journal& j, double seconds) {
  RawDb& writer = j.writer;
  constexpr int kTemplates = 20;
  const auto today = tavvik::util::today_utc();
  const std::string behind = tavvik::util::format_date(tavvik::util::add_days(today, -3650));
  const std::string today_text = tavvik::util::format_date(today);
  // Templates are added and the postings removed through a connection of
  // their own, so the server and the SQLite column alike meet a journal
  // another connection has written since their last call.
  RawDb outside(j.data_dir / "tavvik.db", /*writable=*/true);
  sqlite3_stmt* tpl = outside.prepare(
      "INSERT INTO recurring_expenses (id, pet_id, category, item_name, currency, amount_minor,"
      " interval_days, next_due_date, vendor, enabled, notes, created_at, updated_at)"
      " VALUES (?1, NULL, 'other', ?2, ?3, 120000, 365, ?4, 'Insurer', 1, NULL,"
      " '2026-12-14T12:00:00.000Z', '2026-12-14T12:00:00.000Z')");
  auto seed_templates = [&] {
    outside.exec("BEGIN IMMEDIATE");
    for (int i = 0; i < kTemplates; ++i) {
      bind_text(tpl, 1, "bench-rec-" + std::to_string(i));
      bind_text(tpl, 2, "Insurance " + std::to_string(i));
      bind_text(tpl, 3, i % 4 == 0 ? "USD" : "TWD");
      bind_text(tpl, 4, behind);
      RawDb::done(tpl);
    }
    outside.exec("COMMIT");
  };
  auto clear = [&] {
    outside.exec(
        "DELETE FROM expenses WHERE id IN (SELECT e.id FROM expenses e"
        " WHERE e.item_name LIKE 'Insurance %' AND e.vendor = 'Insurer')");
    outside.exec("DELETE FROM recurring_expenses WHERE id LIKE 'bench-rec-%'");
  };

  // The handler's statements as it runs them: the due check outside any
  // transaction, then the due rows read whole, the rate settings, the postings
  // and the due-date updates, committed.
  sqlite3_stmt* any_due = writer.prepare(tavvik::repo::recurring_expenses::sql::kAnyDue);
  sqlite3_stmt* due = writer.prepare(tavvik::repo::recurring_expenses::sql::due());
  sqlite3_stmt* post = writer.prepare(tavvik::repo::expenses::sql::kInsert);
  sqlite3_stmt* advance = writer.prepare(tavvik::repo::recurring_expenses::sql::kSetNextDue);
  sqlite3_stmt* setting = writer.prepare("SELECT value FROM app_settings WHERE key = ?1");
  sqlite3_stmt* begin = writer.prepare("BEGIN IMMEDIATE");
  sqlite3_stmt* commit = writer.prepare("COMMIT");
  long raw_seq = 0;
  auto raw_catch_up = [&] {
    bind_text(any_due, 1, today_text);
    if (RawDb::drain(any_due) == 0) return false;
    RawDb::done(begin);
    bind_text(due, 1, today_text);
    std::vector<std::string> ids;
    RawDb::drain(due, &ids);
    bind_text(setting, 1, "base_currency");
    RawDb::drain(setting);
    bind_text(setting, 1, "exchange_rates_cache");
    RawDb::drain(setting);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const std::string item = "Insurance " + std::to_string(i);
      auto d = tavvik::util::parse_date(behind).value();
      for (int n = 0; n < 12 && d <= today; ++n) {
        // The posted row as the server writes it; unbound slots stay NULL.
        bind_text(post, 1, "bench-raw-rec-" + std::to_string(++raw_seq));
        bind_text(post, 3, "paid");
        bind_text(post, 4, tavvik::util::format_date(d));
        bind_text(post, 5, "other");
        bind_text(post, 6, item);
        sqlite3_bind_double(post, 7, 1.0);
        bind_text(post, 8, "TWD");
        sqlite3_bind_int64(post, 9, 120000);
        sqlite3_bind_int64(post, 10, 0);
        sqlite3_bind_int64(post, 11, 120000);
        sqlite3_bind_double(post, 12, 1.0);
        sqlite3_bind_int64(post, 13, 120000);
        bind_text(post, 14, "Insurer");
        bind_text(post, 17, "2026-12-14T12:00:00.000Z");
        bind_text(post, 18, "2026-12-14T12:00:00.000Z");
        RawDb::done(post);
        d = tavvik::util::add_days(d, 365);
      }
      bind_text(advance, 1, tavvik::util::format_date(d));
      bind_text(advance, 2, "2026-12-14T12:00:00.000Z");
      bind_text(advance, 3, ids[i]);
      RawDb::done(advance);
    }
    return RawDb::done(commit) && !ids.empty();
  };

  httplib::Client c = keep_alive_client(j.server);
  auto call = [&](long* processed) {
    const auto t = Clock::now();
    auto r = c.Post("/api/v1/recurring-expenses/process-due", auth(), "", "application/json");
    const double ms = ms_since(t);
    auto reply = r ? nlohmann::json::parse(r->body, nullptr, false) : nlohmann::json();
    *processed = reply.is_object() ? reply.value("processed_count", -1L) : -1;
    return ms;
  };

  clear();
  std::vector<double> first, second, statements;
  long first_count = 0, second_count = 0;
  const auto until = Clock::now() + std::chrono::duration<double>(std::max(seconds, 1.0));
  while (first.size() < 3 || (Clock::now() < until && first.size() < 50)) {
    seed_templates();
    first.push_back(call(&first_count));
    second.push_back(call(&second_count));
    clear();
    seed_templates();
    const auto t = Clock::now();
    raw_catch_up();
    statements.push_back(ms_since(t));
    clear();
  }
  // The floor, as for the endpoint table's writes: the p50 of GET /health
  // through the same client as the calls.
  auto health = [&] {
    auto r = c.Get("/health", auth());
    return r && r->status == 200;
  };
  const auto warm_from = Clock::now();
  while (ms_since(warm_from) < 300) health();
  const double floor_ms = time_loop(health, 0.5).p50_ms;
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double http = median(first), sqlite = median(statements);
  std::cout << "\nCatch-up posting, 20 yearly templates each ten years behind (" << first.size()
            << " rounds, medians):\n\n"
            << "| call | expenses posted | HTTP ms | SQLite ms | HTTP / SQLite | (HTTP − floor) / "
               "SQLite |\n"
            << "|---|---:|---:|---:|---:|---:|\n"
            << "| POST /api/v1/recurring-expenses/process-due, first | " << first_count << " | "
            << fmt(http, 3) << " | " << fmt(sqlite, 3) << " | " << fmt(http / sqlite, 1) << "× | "
            << fmt((http - floor_ms) / sqlite, 1) << "× |\n"
            << "| POST /api/v1/recurring-expenses/process-due, second | " << second_count << " | "
            << fmt(median(second), 3) << " | — | — | — |\n";
  std::cout.flush();
}
void add_finance_endpoints(Journal& j, std::vector<Endpoint>& out) {
  RawDb& raw = j.raw;
  // Every view below reads under one read transaction (ended by a rollback,
  // as the server's is), first the base currency and the rate cache.
  sqlite3_stmt* setting = raw.prepare("SELECT value FROM app_settings WHERE key = ?1");
  sqlite3_stmt* begin = raw.prepare("BEGIN DEFERRED");
  sqlite3_stmt* rollback = raw.prepare("ROLLBACK");
  auto read_rates = [setting, begin] {
    RawDb::done(begin);
    bind_text(setting, 1, "base_currency");
    RawDb::drain(setting);
    bind_text(setting, 1, "exchange_rates_cache");
    RawDb::drain(setting);
  };
  namespace sql = tavvik::repo::expenses::sql;
  sqlite3_stmt* expense_list = raw.prepare(sql::newest_filtered());
  sqlite3_bind_int(expense_list, 3, 500);
  // The statistics: the stored base amounts summed per status and category,
  // then the rows left to price one by one (no stored base, or a discount).
  sqlite3_stmt* expense_sums = raw.prepare(sql::stored_base_sums(false));
  sqlite3_stmt* expense_unsummed = raw.prepare(sql::unsummed());
  sqlite3_stmt* expense_sorted = raw.prepare(sql::kExportNewestFirst);
  sqlite3_stmt* comparisons = raw.prepare(tavvik::repo::price_comparisons::sql::kLive);

  out.push_back({"GET /api/v1/expenses (newest 500)",
                 "/api/v1/expenses",
                 [=] {
                   read_rates();
                   const bool ok = RawDb::drain(expense_list) > 0;
                   return RawDb::done(rollback) && ok;
                 },
                 {},
                 {}});
  out.push_back({"GET /api/v1/expenses/stats",
                 "/api/v1/expenses/stats",
                 [=] {
                   read_rates();
                   const bool ok =
                       RawDb::drain(expense_sums) > 0 && RawDb::drain(expense_unsummed) >= 0;
                   return RawDb::done(rollback) && ok;
                 },
                 {},
                 {}});
  out.push_back({"GET /api/v1/export/expenses.csv",
                 "/api/v1/export/expenses.csv",
                 [=] {
                   read_rates();
                   const bool ok = RawDb::drain(expense_sorted) > 0;
                   return RawDb::done(rollback) && ok;
                 },
                 {},
                 {}});
  out.push_back({"GET /api/v1/price-comparisons?sort_by=kg (1,000 rows)",
                 "/api/v1/price-comparisons?sort_by=kg",
                 [=] {
                   read_rates();
                   const bool ok = RawDb::drain(comparisons) > 0;
                   return RawDb::done(rollback) && ok;
                 },
                 {},
                 {}});
}

}  // namespace bench
