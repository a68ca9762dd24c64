// The schema that the migrations leave behind, written out as data and compared
// with what SQLite reports, plus the rules that only show when rows are written.

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <cctype>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "db/migrations.h"
#include "repo/care_logs.h"
#include "repo/daily_intakes.h"
#include "repo/weights.h"

namespace {

using tavvik::db::kMigrationTable;

struct Column {
  std::string name;
  std::string type;
  bool not_null = false;
  std::optional<std::string> default_sql = std::nullopt;    // as PRAGMA table_info reports it
  std::vector<std::string> values = {};                     // CHECK (column IN (...))
  std::optional<std::pair<int, int>> range = std::nullopt;  // CHECK (column BETWEEN lo AND hi)
};

// One expected foreign key: the column it starts from, the table it points to, and its ON DELETE
// action. The target column, id, is checked separately. The defaulted <=> lets keys go into a
// std::set, so the comparison ignores the order in which SQLite lists them.
struct ForeignKey {
  std::string from;
  std::string table;
  std::string on_delete;
  auto operator<=>(const ForeignKey&) const = default;
};

struct Index {
  std::string name;
  std::vector<std::pair<std::string, bool>> columns;  // column, descending
  std::optional<std::string> where = std::nullopt;    // partial index condition
};

// Brace initializers fill these fields by position, as in the price_comparisons entry. unique
// lists the column sets of UNIQUE constraints, which SQLite backs with automatic indexes.
// table_checks counts CHECK clauses that no column's values or range describes.
// satisfy_table_checks supplies column values that let insert()'s default row pass those checks.
struct Table {
  std::string name;
  std::vector<Column> columns;
  std::vector<ForeignKey> foreign_keys = {};
  std::vector<Index> indexes = {};
  std::vector<std::vector<std::string>> unique = {};  // UNIQUE rules besides the primary key
  int table_checks = 0;
  std::map<std::string, std::string> satisfy_table_checks = {};
};

// Nullable columns with no default and no value rule.
Column text(std::string name) { return {std::move(name), "TEXT"}; }
Column real(std::string name) { return {std::move(name), "REAL"}; }
Column integer(std::string name) { return {std::move(name), "INTEGER"}; }
// A NOT NULL column, with an optional default and value list; range stays empty.
Column required(std::string name, std::string type, std::optional<std::string> def = std::nullopt,
                std::vector<std::string> values = {}) {
  return {std::move(name), std::move(type), true, std::move(def), std::move(values)};
}
// Takes the column by value and returns the copy with a BETWEEN range added.
Column between(Column column, int lo, int hi) {
  column.range = std::pair{lo, hi};
  return column;
}

// Pets accept exactly these species. food_items has its own longer list, which adds both and all.
const std::vector<std::string> kSpecies = {"cat",          "dog",    "rabbit",  "hamster",
                                           "bird",         "turtle", "reptile", "fish",
                                           "small_mammal", "insect", "other"};
// Shared by expenses and recurring_expenses.
const std::vector<std::string> kExpenseCategories = {"medical", "dry_food", "wet_food", "litter",
                                                     "treats",  "supplies", "grooming", "other"};

// Built once on first call and reused. Within a table, columns are listed in storage order, which
// is compared position by position. The order of the tables themselves does not matter. There are
// 22 tables; with the migration table they make the 23 the first test expects.
const std::vector<Table>& expected_schema() {
  static const std::vector<Table> tables = {
      {"app_settings", {text("key"), required("value", "TEXT"), required("updated_at", "TEXT")}},
      {"pets",
       {text("id"), required("name", "TEXT"), required("species", "TEXT", {}, kSpecies),
        text("breed"), required("gender", "TEXT", "'unknown'", {"male", "female", "unknown"}),
        text("birth_date"), required("neutered", "INTEGER", "0"), text("neutered_date"),
        text("microchip_id"), text("avatar_url"),
        required("weight_unit", "TEXT", "'kg'", {"kg", "lb", "g"}),
        required("status", "TEXT", "'active'", {"active", "archived"}), text("archived_at"),
        text("notes"), required("created_at", "TEXT"), required("updated_at", "TEXT"),
        text("deleted_at"), text("adoption_date")}},
      {"weight_logs",
       {text("id"), required("pet_id", "TEXT"), required("weight_kg", "REAL"),
        required("recorded_at", "TEXT"),
        required("source_type", "TEXT", "'home'", {"home", "clinic", "other"}), text("source_name"),
        between(integer("bcs_score"), 1, 9), text("notes"), required("created_at", "TEXT"),
        required("updated_at", "TEXT"), text("deleted_at")},
       {{"pet_id", "pets", "CASCADE"}},
       {{"idx_weight_pet_date", {{"pet_id", false}, {"recorded_at", false}}},
        {"idx_weight_pet_date_created",
         {{"pet_id", false}, {"recorded_at", false}, {"created_at", false}}}}},
      {"weight_alerts",
       {text("id"), required("pet_id", "TEXT"),
        required("alert_mode", "TEXT", {},
                 {"fixed_gte", "fixed_lte", "trend_drop_pct", "trend_gain_pct"}),
        required("threshold_value", "REAL"), required("window_days", "INTEGER", "90"),
        required("message", "TEXT"), required("enabled", "INTEGER", "1"),
        required("triggered", "INTEGER", "0"), text("last_triggered_at"),
        required("created_at", "TEXT"), required("updated_at", "TEXT"), text("deleted_at")},
       {{"pet_id", "pets", "CASCADE"}},
       {{"idx_weight_alerts_pet", {{"pet_id", false}, {"enabled", false}}}}},
      {"health_records",
       {text("id"), required("pet_id", "TEXT"),
        required(
            "record_type", "TEXT", {},
            {"vaccine", "deworming", "surgery", "medication", "checkup", "diet_change", "other"}),
        required("title", "TEXT"), required("recorded_at", "TEXT"), text("dosage"),
        text("clinic_name"), required("show_on_weight_chart", "INTEGER", "1"),
        required("attachment_urls", "TEXT", "'[]'"), text("notes"), required("created_at", "TEXT"),
        required("updated_at", "TEXT"), text("deleted_at"), text("vet_name"),
        text("linked_expense_id")},
       {{"pet_id", "pets", "CASCADE"}, {"linked_expense_id", "expenses", "SET NULL"}},
       {{"idx_health_pet_date", {{"pet_id", false}, {"recorded_at", false}}}}},
      {"daily_intake_logs",
       {text("id"), required("pet_id", "TEXT"), required("recorded_date", "TEXT"),
        text("recorded_time"), required("intake_type", "TEXT", {}, {"food", "water", "supplement"}),
        text("food_id"), required("item_name", "TEXT"), real("amount_grams"), real("water_ml"),
        real("calories_kcal"), text("notes"), required("created_at", "TEXT"),
        required("updated_at", "TEXT"), text("deleted_at")},
       {{"pet_id", "pets", "CASCADE"}, {"food_id", "food_items", "SET NULL"}},
       {{"idx_intake_pet_date", {{"pet_id", false}, {"recorded_date", false}}},
        // The third key is the expression COALESCE(recorded_time, '00:00').
        {"idx_intake_pet_day_time",
         {{"pet_id", false}, {"recorded_date", false}, {"", false}},
         "deleted_at IS NULL"}}},
      {"vital_symptom_logs",
       {text("id"), required("pet_id", "TEXT"), required("recorded_date", "TEXT"),
        text("recorded_time"),
        required("log_kind", "TEXT", {}, {"symptom", "stool", "urine", "temperature", "custom"}),
        required("title", "TEXT"), between(integer("severity"), 1, 5), real("numeric_value"),
        text("unit"), text("linked_intake_id"), required("attachment_urls", "TEXT", "'[]'"),
        text("notes"), required("created_at", "TEXT"), required("updated_at", "TEXT"),
        text("deleted_at")},
       {{"pet_id", "pets", "CASCADE"}, {"linked_intake_id", "daily_intake_logs", "SET NULL"}},
       {{"idx_symptom_pet_date", {{"pet_id", false}, {"recorded_date", false}}}}},
      {"lab_results",
       {text("id"), required("pet_id", "TEXT"), text("health_record_id"),
        required("recorded_at", "TEXT"), required("metric_code", "TEXT"),
        required("metric_name", "TEXT"), required("value", "REAL"), required("unit", "TEXT"),
        real("ref_low"), real("ref_high"), text("clinic_name"), text("notes"),
        required("created_at", "TEXT"), required("updated_at", "TEXT"), text("deleted_at")},
       {{"pet_id", "pets", "CASCADE"}, {"health_record_id", "health_records", "SET NULL"}},
       {{"idx_lab_pet_metric",
         {{"pet_id", false}, {"metric_code", false}, {"recorded_at", false}}}}},
      {"care_schedules",
       {text("id"),
        text("pet_id"),
        required("title", "TEXT"),
        required("category", "TEXT", {},
                 {"deworming", "vaccine", "litter", "grooming", "dental", "medication", "other"}),
        required("recurrence_mode", "TEXT", "'dynamic'", {"dynamic", "fixed"}),
        required("interval_days", "INTEGER"),
        text("last_completed_at"),
        required("next_due_date", "TEXT"),
        required("remind_before_days", "INTEGER", "1"),
        required("remind_time", "TEXT", "'09:00'"),
        text("linked_inventory_id"),
        required("consume_quantity", "REAL", "0"),
        required("sync_to_health_record", "INTEGER", "0"),
        required("schedule_version", "INTEGER", "1"),
        required("enabled", "INTEGER", "1"),
        text("notes"),
        required("created_at", "TEXT"),
        required("updated_at", "TEXT"),
        text("deleted_at"),
        required("is_one_time", "INTEGER", "0"),
        required("remind_times_json", "TEXT", "'[\"09:00\"]'")},
       {{"pet_id", "pets", "CASCADE"}, {"linked_inventory_id", "inventory_items", "SET NULL"}},
       {{"idx_schedule_due", {{"enabled", false}, {"next_due_date", false}}}}},
      {"care_logs",
       {text("id"), required("schedule_id", "TEXT"), text("pet_id"),
        required("completed_at", "TEXT"),
        required("completed_via", "TEXT", "'desktop'", {"desktop", "web", "telegram", "api"}),
        text("actor_name"), required("prev_due_date", "TEXT"), text("prev_last_completed_at"),
        text("consumed_inventory_id"), required("consumed_quantity", "REAL", "0"),
        text("synced_health_record_id"), text("reverted_at"), text("notes"),
        required("created_at", "TEXT"), text("deleted_at"),
        required("switched_schedule_off", "INTEGER", "0")},
       {{"schedule_id", "care_schedules", "CASCADE"},
        {"pet_id", "pets", "CASCADE"},
        {"consumed_inventory_id", "inventory_items", "SET NULL"},
        {"synced_health_record_id", "health_records", "SET NULL"}},
       {{"idx_care_logs_schedule", {{"schedule_id", false}, {"created_at", true}}},
        // The second key is the expression substr(completed_at, 1, 10).
        {"idx_care_logs_schedule_day",
         {{"schedule_id", false}, {"", false}},
         "reverted_at IS NULL AND deleted_at IS NULL"},
        {"idx_care_logs_schedule_unreverted",
         {{"schedule_id", false}, {"created_at", false}},
         "reverted_at IS NULL"},
        {"idx_care_logs_latest", {{"created_at", false}}, "deleted_at IS NULL"}}},
      {"inventory_items",
       {text("id"), required("name", "TEXT"),
        required("category", "TEXT", {}, {"medicine", "food", "litter", "care", "other"}),
        required("quantity", "REAL", "0"), required("unit", "TEXT"),
        required("low_stock_threshold", "REAL", "1"), text("expiry_date"), text("notes"),
        required("created_at", "TEXT"), required("updated_at", "TEXT"), text("deleted_at")}},
      {"notification_channels",
       {text("id"), required("type", "TEXT", {}, {"desktop_native", "telegram", "webhook"}),
        required("name", "TEXT"), required("config_json", "TEXT"),
        required("enabled", "INTEGER", "1"), required("created_at", "TEXT"),
        required("updated_at", "TEXT")}},
      {"notification_logs",
       {text("id"), required("short_token", "TEXT"), required("dedupe_key", "TEXT"),
        text("channel_id"), required("event_type", "TEXT"), required("payload_json", "TEXT"),
        required("status", "TEXT", {}, {"sent", "failed", "acted"}), text("external_message_id"),
        text("error_message"), required("created_at", "TEXT")},
       {{"channel_id", "notification_channels", "SET NULL"}},
       {},
       {{"short_token"}, {"dedupe_key"}}},
      {"expenses",
       {text("id"), text("pet_id"), required("status", "TEXT", "'paid'", {"paid", "planned"}),
        required("expense_date", "TEXT"), required("category", "TEXT", {}, kExpenseCategories),
        required("item_name", "TEXT"), required("quantity", "REAL", "1"),
        required("currency", "TEXT", "'TWD'"), required("original_amount_minor", "INTEGER"),
        required("discount_amount_minor", "INTEGER", "0"), required("net_amount_minor", "INTEGER"),
        real("exchange_rate_to_base"), integer("base_net_amount_minor"), text("vendor"),
        text("discount_note"), text("notes"), required("created_at", "TEXT"),
        required("updated_at", "TEXT"), text("deleted_at")},
       {{"pet_id", "pets", "SET NULL"}},
       {{"idx_expense_date_status", {{"status", false}, {"expense_date", false}}},
        {"idx_expense_date_created", {{"expense_date", false}, {"created_at", false}}},
        {"idx_expense_summed",
         {{"status", false},
          {"category", false},
          {"base_net_amount_minor", false},
          {"pet_id", false},
          {"expense_date", false},
          {"exchange_rate_to_base", false},
          {"deleted_at", false}},
         "deleted_at IS NULL AND exchange_rate_to_base IS NOT NULL AND base_net_amount_minor IS "
         "NOT NULL"},
        {"idx_expense_unsummed",
         {{"status", false},
          {"category", false},
          {"currency", false},
          {"net_amount_minor", false},
          {"discount_amount_minor", false},
          {"exchange_rate_to_base", false},
          {"base_net_amount_minor", false},
          {"pet_id", false},
          {"expense_date", false},
          {"deleted_at", false}},
         "deleted_at IS NULL AND (exchange_rate_to_base IS NULL OR base_net_amount_minor IS NULL "
         "OR discount_amount_minor <> 0)"}}},
      {"recurring_expenses",
       {text("id"), text("pet_id"), required("category", "TEXT", {}, kExpenseCategories),
        required("item_name", "TEXT"), required("currency", "TEXT", "'TWD'"),
        required("amount_minor", "INTEGER"), required("interval_days", "INTEGER", "30"),
        required("next_due_date", "TEXT"), text("vendor"), required("enabled", "INTEGER", "1"),
        text("notes"), required("created_at", "TEXT"), required("updated_at", "TEXT"),
        text("deleted_at")},
       {{"pet_id", "pets", "SET NULL"}}},
      {"price_comparisons",
       {text("id"),
        required("category", "TEXT", {}, {"litter", "dry_food", "wet_food", "treats", "other"}),
        required("product_name", "TEXT"), text("brand"), required("pack_count", "INTEGER", "1"),
        real("unit_weight_grams"), real("unit_volume_liters"),
        required("currency", "TEXT", "'TWD'"), required("total_price_minor", "INTEGER"),
        real("exchange_rate_to_base"), text("vendor"), required("recorded_at", "TEXT"),
        text("notes"), required("created_at", "TEXT"), required("updated_at", "TEXT"),
        text("deleted_at")},
       {},
       {{"idx_price_comp_category", {{"category", false}, {"recorded_at", false}}}},
       {},
       1,
       {{"unit_weight_grams", "500"}}},
      {"food_items",
       {text("id"),
        required("species", "TEXT", "'cat'",
                 {"cat", "dog", "both", "rabbit", "hamster", "bird", "turtle", "reptile", "fish",
                  "small_mammal", "insect", "other", "all"}),
        required("brand", "TEXT"),
        required("product_name", "TEXT"),
        required("food_type", "TEXT", {},
                 {"dry", "wet_main", "wet_supplement", "freeze_dried", "prescription", "hay",
                  "pellet", "fresh_veggie", "live_feeder", "seed_nut", "fish_food", "insect_jelly",
                  "supplement", "other"}),
        required("proteins", "TEXT", "'[]'"),
        text("texture"),
        required("life_stage", "TEXT", "'all_stages'",
                 {"kitten_puppy", "adult", "senior", "all_stages"}),
        text("general_notes"),
        required("created_at", "TEXT"),
        required("updated_at", "TEXT"),
        text("deleted_at"),
        text("barcode"),
        text("origin"),
        real("moisture_pct"),
        real("protein_pct"),
        real("fat_pct"),
        real("fiber_pct"),
        real("ash_pct"),
        real("carb_pct"),
        real("kcal_per_100g"),
        real("calcium_pct"),
        real("phosphorus_pct"),
        real("sodium_pct"),
        text("data_source"),
        text("data_updated_at")},
       {},
       {{"idx_food_items_barcode",
         {{"barcode", false}},
         "deleted_at IS NULL AND barcode IS NOT NULL"}}},
      {"pet_food_reviews",
       {text("id"), required("pet_id", "TEXT"), required("food_id", "TEXT"),
        required("tier", "TEXT", "'T1'", {"T1", "T2", "T3", "clinical", "blacklist"}),
        between(integer("palatability_rating"), 1, 5), text("stool_feedback"),
        required("allergy_flag", "INTEGER", "0"), text("notes"), required("updated_at", "TEXT"),
        text("deleted_at")},
       {{"pet_id", "pets", "CASCADE"}, {"food_id", "food_items", "CASCADE"}},
       {{"idx_pet_food_pet", {{"pet_id", false}, {"tier", false}}}},
       {{"pet_id", "food_id"}}},
      {"wiki_notes",
       {text("id"), text("pet_id"), required("title", "TEXT"), required("content_markdown", "TEXT"),
        required("tags", "TEXT", "'[]'"), required("pinned", "INTEGER", "0"),
        required("created_at", "TEXT"), required("updated_at", "TEXT"), text("deleted_at")},
       {{"pet_id", "pets", "SET NULL"}}},
      {"photo_diary_entries",
       {text("id"), text("pet_id"), required("recorded_at", "TEXT"), required("title", "TEXT"),
        text("caption"), required("photo_urls", "TEXT", "'[]'"), required("tags", "TEXT", "'[]'"),
        required("created_at", "TEXT"), required("updated_at", "TEXT"), text("deleted_at")},
       {{"pet_id", "pets", "SET NULL"}},
       {{"idx_diary_date", {{"recorded_at", true}}}}},
      {"vet_clinics",
       {text("id"), required("name", "TEXT"), text("phone"), text("address"), text("hours"),
        text("website"), text("primary_vet"), text("notes"), required("created_at", "TEXT"),
        required("updated_at", "TEXT"), text("deleted_at")}},
      {"pet_documents",
       {text("id"), text("pet_id"),
        required("doc_type", "TEXT", {},
                 {"pedigree", "microchip", "insurance", "vaccine_cert", "lab_report", "other"}),
        required("title", "TEXT"), required("file_url", "TEXT"), text("issued_date"),
        text("expiry_date"), text("notes"), required("created_at", "TEXT"),
        required("updated_at", "TEXT"), text("deleted_at")},
       {{"pet_id", "pets", "SET NULL"}},
       {{"idx_pet_documents_pet", {{"pet_id", false}}}}},
  };
  return tables;
}

// The name must be one listed in expected_schema, because the search result is dereferenced
// without a check against end.
const Table& table_named(const std::string& name) {
  const auto& tables = expected_schema();
  return *std::find_if(tables.begin(), tables.end(),
                       [&](const Table& t) { return t.name == name; });
}

using Row = std::vector<std::optional<std::string>>;

// A fresh in-memory database with every migration applied.
class SchemaTest : public ::testing::Test {
 protected:
  // Each test gets its own empty in-memory database with every migration applied. A failing
  // migration stops the test and shows its error text.
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    std::string error;
    ASSERT_TRUE(tavvik::db::run_migrations(db_, tavvik::db::migrations(), error)) << error;
  }
  void TearDown() override { sqlite3_close(db_); }

  // Reads every column as text, so integers come back as strings like 1, and SQL NULL comes back
  // as nullopt. If the statement fails to prepare, a failure is recorded and stmt stays null, so
  // the loop is skipped and no rows are returned; sqlite3_finalize accepts the null pointer.
  std::vector<Row> query(const std::string& sql) {
    std::vector<Row> rows;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db_);
    while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
      Row row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const auto* value = sqlite3_column_text(stmt, i);
        row.push_back(value != nullptr
                          ? std::optional<std::string>(reinterpret_cast<const char*>(value))
                          : std::nullopt);
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return rows;
  }

  // Returns the first column of the first row. It gives nullopt both when there are no rows and
  // when the value is NULL.
  std::optional<std::string> scalar(const std::string& sql) {
    auto rows = query(sql);
    return rows.empty() ? std::nullopt : rows[0][0];
  }

  // An ASSERT inside a void helper returns only from the helper, so the calling test keeps running
  // after a failed statement.
  void exec(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db_);
  }

  // Enforcement is set per connection. Tests that build rows without parents turn it off; tests
  // that check cascades turn it on.
  void foreign_keys(bool on) {
    exec(on ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
  }

  // Inserts a row that satisfies every NOT NULL column without a default (text
  // ones get the row's id, so UNIQUE rules hold), then
  // applies `values` (std::nullopt binds NULL). Values are bound as text and
  // take the column's affinity. Gives the extended result code.
  int insert(const std::string& table, const std::string& id,
             const std::map<std::string, std::optional<std::string>>& values = {}) {
    // Example: insert("pets", "p1", {{"species", "cat"}}) binds id, name, created_at and
    // updated_at to p1 and species to cat. Columns with a default, such as gender, are left out
    // and take that default.
    const Table& expected = table_named(table);
    // The first column is every table's id; ColumnsAreInStorageOrderWithTypesRequiredAndDefaults
    // checks that it is the primary key.
    std::map<std::string, std::optional<std::string>> row = {{expected.columns[0].name, id}};
    for (const auto& column : expected.columns) {
      if (!column.not_null || column.default_sql) continue;
      // A column with a value list must get a listed value, so the first one is used.
      if (!column.values.empty()) {
        row[column.name] = column.values.front();
      } else {
        // Other NOT NULL columns get 1, bound as text, which INTEGER or REAL affinity turns into a
        // number.
        row[column.name] = column.type == "TEXT" ? id : "1";
      }
    }
    // Values for table checks go in after the defaults and before the caller's values, so a test
    // can still override them, as PriceComparisonNeedsWeightOrVolume does with nullopt.
    for (const auto& [name, value] : expected.satisfy_table_checks) row[name] = value;
    for (const auto& [name, value] : values) row[name] = value;

    // std::map iterates by column name, so the name list and the binding loop below see the
    // columns in the same order, and parameter i matches the i-th name.
    std::string names;
    std::string params;
    for (const auto& entry : row) {
      names += (names.empty() ? "" : ", ") + entry.first;
      params += params.empty() ? "?" : ", ?";
    }
    const std::string sql = "INSERT INTO " + table + " (" + names + ") VALUES (" + params + ")";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return SQLITE_ERROR;
    }
    int i = 1;
    for (const auto& entry : row) {
      if (entry.second) {
        sqlite3_bind_text(stmt, i, entry.second->c_str(), -1, SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_null(stmt, i);
      }
      ++i;
    }
    // The result of the step is not read. The outcome is the connection's extended code after
    // finalize, which the tests compare with SQLITE_OK or a SQLITE_CONSTRAINT_* code.
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    return sqlite3_extended_errcode(db_);
  }

  sqlite3* db_ = nullptr;
};

// The 22 journal tables plus kMigrationTable make 23. SQLite's internal sqlite_ tables are left
// out of the comparison, and no views or triggers may exist.
TEST_F(SchemaTest, HoldsExactlyTheJournalTablesAndTheBookkeepingTable) {
  std::set<std::string> expected = {std::string(kMigrationTable)};
  for (const auto& table : expected_schema()) expected.insert(table.name);
  ASSERT_EQ(expected.size(), 23u);

  std::set<std::string> actual;
  for (const auto& row :
       query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")) {
    actual.insert(*row[0]);
  }
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE type IN ('view', 'trigger')"), "0");
}

TEST_F(SchemaTest, ColumnsAreInStorageOrderWithTypesRequiredAndDefaults) {
  for (const auto& table : expected_schema()) {
    SCOPED_TRACE(table.name);
    const auto rows = query("PRAGMA table_info(" + table.name + ")");
    ASSERT_EQ(rows.size(), table.columns.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Column& column = table.columns[i];
      SCOPED_TRACE(column.name);
      // cid, name, type, notnull, dflt_value, pk
      EXPECT_EQ(rows[i][1], column.name);
      EXPECT_EQ(rows[i][2], column.type);
      EXPECT_EQ(rows[i][3], column.not_null ? "1" : "0");
      EXPECT_EQ(rows[i][4], column.default_sql);
      // A single-column TEXT primary key, always the first column.
      EXPECT_EQ(rows[i][5], i == 0 ? "1" : "0");
    }
  }
}

// Every key must be single-column, point at the referenced table's id, and have no ON UPDATE
// action. The set comparison then checks the source column, target table and ON DELETE action.
TEST_F(SchemaTest, ForeignKeysPointAtTheirTablesWithTheirDeleteActions) {
  for (const auto& table : expected_schema()) {
    SCOPED_TRACE(table.name);
    std::set<ForeignKey> actual;
    // id, seq, table, from, to, on_update, on_delete, match
    for (const auto& row : query("PRAGMA foreign_key_list(" + table.name + ")")) {
      EXPECT_EQ(row[1], "0") << "single-column keys only";
      EXPECT_EQ(row[4], "id");
      EXPECT_EQ(row[5], "NO ACTION");
      actual.insert({*row[3], *row[2], *row[6]});
    }
    EXPECT_EQ(actual, std::set<ForeignKey>(table.foreign_keys.begin(), table.foreign_keys.end()));
  }
}

// Each index SQLite lists is sorted by its origin. The primary key's automatic index (pk) must
// cover the first column alone and appear exactly once. Indexes backing UNIQUE constraints (u) are
// compared as sets of column names. Indexes created by statement (c) must match an expected entry
// by name. Expected entries are erased as they are matched, so any left at the end are reported as
// missing.
TEST_F(SchemaTest, IndexesHaveTheirColumnsOrderAndConditions) {
  for (const auto& table : expected_schema()) {
    SCOPED_TRACE(table.name);
    std::map<std::string, const Index*> expected_named;
    for (const auto& index : table.indexes) expected_named[index.name] = &index;
    std::set<std::vector<std::string>> expected_unique(table.unique.begin(), table.unique.end());
    std::set<std::vector<std::string>> actual_unique;
    int primary_keys = 0;

    // seq, name, unique, origin, partial
    for (const auto& row : query("PRAGMA index_list(" + table.name + ")")) {
      const std::string name = *row[1];
      SCOPED_TRACE(name);
      std::vector<std::pair<std::string, bool>> columns;
      // seqno, cid, name, desc, coll, key
      for (const auto& col : query("PRAGMA index_xinfo(" + name + ")")) {
        // Keeps only key columns (key = 1), which drops the trailing rowid entry of index_xinfo;
        // an expression key's NULL name becomes empty.
        if (col[5] == "1") columns.emplace_back(col[2].value_or(""), col[3] == "1");
      }
      if (row[3] == "pk") {
        ++primary_keys;
        EXPECT_EQ(columns,
                  (std::vector<std::pair<std::string, bool>>{{table.columns[0].name, false}}));
      } else if (row[3] == "u") {
        std::vector<std::string> names;
        for (const auto& c : columns) names.push_back(c.first);
        actual_unique.insert(names);
      } else {
        EXPECT_EQ(row[3], "c");
        EXPECT_EQ(row[2], "0") << "created indexes are not unique";
        const auto it = expected_named.find(name);
        // An index not in the table's list is a failure and is skipped.
        if (it == expected_named.end()) {
          ADD_FAILURE() << "unexpected index";
          continue;
        }
        EXPECT_EQ(columns, it->second->columns);
        EXPECT_EQ(row[4], it->second->where ? "1" : "0");
        if (it->second->where) {
          const auto sql = scalar("SELECT sql FROM sqlite_master WHERE name = '" + name + "'");
          ASSERT_TRUE(sql);
          const auto where = sql->find("WHERE");
          ASSERT_NE(where, std::string::npos);
          // The condition is taken from the CREATE INDEX text: everything after WHERE, with each
          // run of spaces and newlines collapsed to one space and the ends trimmed. For example, a
          // condition written over two lines as "deleted_at IS NULL" and "  AND barcode IS NOT
          // NULL" becomes deleted_at IS NULL AND barcode IS NOT NULL.
          std::string condition;
          for (char c : sql->substr(where + 5)) {
            if (c == '\n' || c == ' ') {
              // A space is added only after a non-space character, so leading blanks are dropped
              // and each run shrinks to a single space.
              if (!condition.empty() && condition.back() != ' ') condition += ' ';
            } else {
              condition += c;
            }
          }
          while (!condition.empty() && condition.back() == ' ') condition.pop_back();
          EXPECT_EQ(condition, *it->second->where);
        }
        // Matched indexes are erased so that any left over are reported as missing below.
        expected_named.erase(it);
      }
    }
    // Every table has exactly one primary key.
    EXPECT_EQ(primary_keys, 1);
    // The UNIQUE sets must match exactly: notification_logs has two single-column ones and
    // pet_food_reviews has one pair.
    EXPECT_EQ(actual_unique, expected_unique);
    for (const auto& missing : expected_named) ADD_FAILURE() << "missing index " << missing.first;
  }
}

// Every value list and range, checked by writing rows. The number of CHECK
// clauses in the table's SQL pins that there are no others.
TEST_F(SchemaTest, ValueListsAndRangesAcceptTheirValuesOnly) {
  // Foreign keys are off, so a trial row needs no parent rows.
  foreign_keys(false);
  for (const auto& table : expected_schema()) {
    SCOPED_TRACE(table.name);
    // The expected count starts from the table-level CHECKs and grows by one for each value list
    // or range.
    int checks = table.table_checks;
    int row_number = 0;
    // Each attempt uses a new id (row1, row2, and so on). The primary key and the UNIQUE columns
    // filled from the id therefore never collide, and only the tried value decides the result.
    const auto try_value = [&](const Column& column, const std::optional<std::string>& value) {
      const std::string id = "row" + std::to_string(++row_number);
      return insert(table.name, id, {{column.name, value}});
    };
    for (const auto& column : table.columns) {
      SCOPED_TRACE(column.name);
      if (!column.values.empty()) {
        ++checks;
        for (const auto& value : column.values)
          EXPECT_EQ(try_value(column, value), SQLITE_OK) << value;
        // The lists are case-sensitive: flip the case of a listed value.
        std::string flipped = column.values.front();
        // The character is converted to unsigned char before isupper and tolower, as those
        // functions require. cat becomes Cat, which is outside the list.
        const auto c = static_cast<unsigned char>(flipped[0]);
        flipped[0] = static_cast<char>(std::isupper(c) ? std::tolower(c) : std::toupper(c));
        // A value with flipped case, a value not in the list, and the empty string are all refused
        // by the CHECK.
        for (const std::string& bad : {flipped, std::string("bogus"), std::string("")}) {
          EXPECT_EQ(try_value(column, bad), SQLITE_CONSTRAINT_CHECK) << bad;
        }
      }
      if (column.range) {
        ++checks;
        const auto [lo, hi] = *column.range;
        // Both bounds pass: bcs_score, with range 1 to 9, accepts 1 and 9 and refuses 0 and 10.
        for (int v : {lo, hi}) EXPECT_EQ(try_value(column, std::to_string(v)), SQLITE_OK) << v;
        // NULL passes a range check, because the CHECK expression then evaluates to NULL.
        EXPECT_EQ(try_value(column, std::nullopt), SQLITE_OK);
        for (int v : {lo - 1, hi + 1}) {
          EXPECT_EQ(try_value(column, std::to_string(v)), SQLITE_CONSTRAINT_CHECK) << v;
        }
      }
    }
    // The number of CHECK occurrences in the CREATE TABLE text must match, so any rule not
    // described in expected_schema fails the test.
    const auto sql = scalar("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = '" +
                            table.name + "'");
    ASSERT_TRUE(sql);
    int found = 0;
    for (auto pos = sql->find("CHECK"); pos != std::string::npos;
         pos = sql->find("CHECK", pos + 1)) {
      ++found;
    }
    EXPECT_EQ(found, checks);
  }
}

// Pets refuse all and the capitalized Cat. A missing species fails NOT NULL rather than the list
// check. food_items accepts all.
TEST_F(SchemaTest, SpeciesListsDifferBetweenPetsAndFoods) {
  foreign_keys(false);
  EXPECT_EQ(insert("pets", "p1", {{"species", "cat"}}), SQLITE_OK);
  EXPECT_EQ(insert("pets", "p2", {{"species", "Cat"}}), SQLITE_CONSTRAINT_CHECK);
  EXPECT_EQ(insert("pets", "p3", {{"species", "all"}}), SQLITE_CONSTRAINT_CHECK);
  EXPECT_EQ(insert("pets", "p4", {{"species", std::nullopt}}), SQLITE_CONSTRAINT_NOTNULL);
  EXPECT_EQ(insert("food_items", "f1", {{"species", "all"}}), SQLITE_OK);
}

// The one table-level CHECK on price_comparisons requires a weight or a volume: both NULL is
// refused, and either one alone passes. insert() normally sets unit_weight_grams to 500; nullopt
// here overrides that.
TEST_F(SchemaTest, PriceComparisonNeedsWeightOrVolume) {
  EXPECT_EQ(insert("price_comparisons", "c1",
                   {{"unit_weight_grams", std::nullopt}, {"unit_volume_liters", std::nullopt}}),
            SQLITE_CONSTRAINT_CHECK);
  EXPECT_EQ(insert("price_comparisons", "c2",
                   {{"unit_weight_grams", std::nullopt}, {"unit_volume_liters", "1.5"}}),
            SQLITE_OK);
  EXPECT_EQ(insert("price_comparisons", "c3",
                   {{"unit_weight_grams", "400"}, {"unit_volume_liters", std::nullopt}}),
            SQLITE_OK);
}

// UNIQUE (pet_id, food_id) has no condition, so a soft-deleted review still blocks another review
// for the same pair. Another pet may review the same food. With enforcement on, an unknown pet is
// refused as a foreign-key error.
TEST_F(SchemaTest, OneReviewPerPetAndFoodEvenWhenSoftDeleted) {
  foreign_keys(true);
  ASSERT_EQ(insert("pets", "p1"), SQLITE_OK);
  ASSERT_EQ(insert("pets", "p2"), SQLITE_OK);
  ASSERT_EQ(insert("food_items", "f1"), SQLITE_OK);
  ASSERT_EQ(insert("pet_food_reviews", "r1",
                   {{"pet_id", "p1"}, {"food_id", "f1"}, {"deleted_at", "2024-01-01T00:00:00Z"}}),
            SQLITE_OK);
  // Blocked by r1 even though r1 is soft-deleted.
  EXPECT_EQ(insert("pet_food_reviews", "r2", {{"pet_id", "p1"}, {"food_id", "f1"}}),
            SQLITE_CONSTRAINT_UNIQUE);
  EXPECT_EQ(insert("pet_food_reviews", "r3", {{"pet_id", "p2"}, {"food_id", "f1"}}), SQLITE_OK);
  EXPECT_EQ(insert("pet_food_reviews", "r4", {{"pet_id", "nobody"}, {"food_id", "f1"}}),
            SQLITE_CONSTRAINT_FOREIGNKEY);
}

// short_token and dedupe_key are each unique on their own, so repeating either one alone is
// refused.
TEST_F(SchemaTest, NotificationTokensAndKeysAreUnique) {
  ASSERT_EQ(insert("notification_logs", "n1", {{"short_token", "a"}, {"dedupe_key", "k1"}}),
            SQLITE_OK);
  EXPECT_EQ(insert("notification_logs", "n2", {{"short_token", "a"}, {"dedupe_key", "k2"}}),
            SQLITE_CONSTRAINT_UNIQUE);
  EXPECT_EQ(insert("notification_logs", "n3", {{"short_token", "b"}, {"dedupe_key", "k1"}}),
            SQLITE_CONSTRAINT_UNIQUE);
}

// Each of the two pets gets one row in every table that references pets, with ids formed as
// table-pet, plus two check-ins: own-pet on the pet's own schedule and shared-pet on a task with
// no pet. Deleting gone removes its rows in the cascaded tables and sets pet_id to NULL in the
// cleared tables.
TEST_F(SchemaTest, RemovingAPetCascadesOrClearsEveryReference) {
  foreign_keys(true);
  for (const char* pet : {"gone", "kept"}) ASSERT_EQ(insert("pets", pet), SQLITE_OK);
  ASSERT_EQ(insert("food_items", "food"), SQLITE_OK);
  // A task with no pet, so some check-ins belong to a pet through pet_id alone.
  ASSERT_EQ(insert("care_schedules", "shared", {{"pet_id", std::nullopt}}), SQLITE_OK);

  const std::vector<std::string> cascaded = {
      "weight_logs",        "weight_alerts", "health_records", "daily_intake_logs",
      "vital_symptom_logs", "lab_results",   "care_schedules", "pet_food_reviews"};
  const std::vector<std::string> cleared = {"expenses", "recurring_expenses", "wiki_notes",
                                            "photo_diary_entries", "pet_documents"};
  for (const char* pet : {"gone", "kept"}) {
    const std::string p = pet;
    for (const auto& table : cascaded) {
      std::map<std::string, std::optional<std::string>> values = {{"pet_id", p}};
      // A review also needs an existing food.
      if (table == "pet_food_reviews") values["food_id"] = "food";
      ASSERT_EQ(insert(table, table + "-" + p, values), SQLITE_OK) << table;
    }
    for (const auto& table : cleared) {
      ASSERT_EQ(insert(table, table + "-" + p, {{"pet_id", p}}), SQLITE_OK) << table;
    }
    // A check-in of the pet's own task, and one of the pet's on a shared task.
    ASSERT_EQ(
        insert("care_logs", "own-" + p, {{"schedule_id", "care_schedules-" + p}, {"pet_id", p}}),
        SQLITE_OK);
    ASSERT_EQ(insert("care_logs", "shared-" + p, {{"schedule_id", "shared"}, {"pet_id", p}}),
              SQLITE_OK);
  }

  // Enforcement is on, so the delete runs every ON DELETE action.
  exec("DELETE FROM pets WHERE id = 'gone'");

  // Only the kept pet's row remains. The shared task is excluded from the care_schedules result.
  for (const auto& table : cascaded) {
    EXPECT_EQ(scalar("SELECT group_concat(id) FROM " + table + " WHERE id <> 'shared'"),
              table + "-kept")
        << table;
  }
  for (const auto& table : cleared) {
    EXPECT_EQ(query("SELECT id, pet_id FROM " + table + " ORDER BY id"),
              (std::vector<Row>{{table + "-gone", std::nullopt}, {table + "-kept", "kept"}}))
        << table;
  }
  // own-gone goes through both its schedule and its pet_id. shared-gone goes through pet_id alone,
  // even though its schedule survives.
  EXPECT_EQ(scalar("SELECT group_concat(id) FROM (SELECT id FROM care_logs ORDER BY id)"),
            "own-kept,shared-kept");
  // The shared task is kept because no pet owns it.
  EXPECT_EQ(scalar("SELECT count(*) FROM care_schedules WHERE id = 'shared'"), "1");
  // No row is left pointing at a missing parent.
  EXPECT_EQ(query("PRAGMA foreign_key_check").size(), 0u);
}

// Deleting a health record keeps the rows that linked to it and sets their links to NULL.
TEST_F(SchemaTest, RemovingAHealthRecordClearsItsLinks) {
  foreign_keys(true);
  ASSERT_EQ(insert("pets", "p"), SQLITE_OK);
  ASSERT_EQ(insert("health_records", "h", {{"pet_id", "p"}}), SQLITE_OK);
  ASSERT_EQ(insert("care_schedules", "s", {{"pet_id", "p"}}), SQLITE_OK);
  // A check-in synced to the health record, on a schedule of the same pet.
  ASSERT_EQ(insert("care_logs", "c", {{"schedule_id", "s"}, {"synced_health_record_id", "h"}}),
            SQLITE_OK);
  ASSERT_EQ(insert("lab_results", "l", {{"pet_id", "p"}, {"health_record_id", "h"}}), SQLITE_OK);

  exec("DELETE FROM health_records WHERE id = 'h'");

  EXPECT_EQ(query("SELECT id, synced_health_record_id FROM care_logs"),
            (std::vector<Row>{{"c", std::nullopt}}));
  EXPECT_EQ(query("SELECT id, health_record_id FROM lab_results"),
            (std::vector<Row>{{"l", std::nullopt}}));
}

// A row with only the required columns gets one reminder at 09:00, stored both on its own and as a
// one-entry JSON list. It is recurring, dynamic and enabled.
TEST_F(SchemaTest, NewCareTaskGetsTheDefaultReminder) {
  ASSERT_EQ(insert("care_schedules", "s"), SQLITE_OK);
  EXPECT_EQ(query("SELECT remind_time, remind_times_json, is_one_time, recurrence_mode, enabled "
                  "FROM care_schedules"),
            (std::vector<Row>{{"09:00", "[\"09:00\"]", "0", "dynamic", "1"}}));
}

// The barcode index is partial and not unique: a live row may repeat a deleted row's barcode, and
// two live rows may share one.
TEST_F(SchemaTest, BarcodeIndexIsUsedButDoesNotEnforceUniqueness) {
  ASSERT_EQ(insert("food_items", "old", {{"barcode", "471"}, {"deleted_at", "2024-01-01"}}),
            SQLITE_OK);
  // A second and a third row with the same barcode are both accepted.
  EXPECT_EQ(insert("food_items", "new", {{"barcode", "471"}}), SQLITE_OK);
  EXPECT_EQ(insert("food_items", "twin", {{"barcode", "471"}}), SQLITE_OK);

  // The query repeats the index condition deleted_at IS NULL, and barcode = '471' implies barcode
  // IS NOT NULL. This lets SQLite use the partial index.
  std::string plan;
  for (const auto& row : query("EXPLAIN QUERY PLAN SELECT id FROM food_items "
                               "WHERE barcode = '471' AND deleted_at IS NULL")) {
    // The plan's detail text is the last column of each row.
    plan += row.back().value_or("") + "\n";
  }
  EXPECT_NE(plan.find("idx_food_items_barcode"), std::string::npos) << plan;
}

// The statements of the care list and of the ledger, as those modules run
// them, find their rows through an index and sort nothing: on a journal of
// many years a scan of every check-in or expense is the difference between
// a quarter of a second and a millisecond.
TEST_F(SchemaTest, HotPathStatementsUseTheirIndexesWithoutSorting) {
  // Each plan must name its index and must not contain TEMP B-TREE, which SQLite reports when it
  // sorts or deduplicates through a temporary tree.
  struct Case {
    const char* index;
    std::string sql;
  };
  // The ledger's filter, as the list and the totals share it.
  const std::string ledger =
      " FROM expenses WHERE deleted_at IS NULL"
      " AND (?1 IS NULL OR (?1 = 'shared' AND pet_id IS NULL)"
      "      OR (?1 <> 'shared' AND pet_id = ?1))"
      " AND (?2 IS NULL OR substr(CAST(expense_date AS BLOB), 1, length(CAST(?2 AS BLOB)))"
      "      = CAST(?2 AS BLOB))";
  // In the ledger filter, a NULL ?1 takes every expense, 'shared' takes those with no pet, and any
  // other value takes one pet's expenses. ?2 is a date prefix compared byte by byte, so 2025-03
  // matches 2025-03-14, and NULL matches all. The summed part keeps rows that have both conversion
  // fields and groups them by status and category, the leading columns of idx_expense_summed.
  const std::string summed =
      " AND exchange_rate_to_base IS NOT NULL AND base_net_amount_minor IS NOT NULL"
      " GROUP BY status, category";
  // COVERING INDEX in a plan means SQLite reads only the index, never the table rows. The split
  // sums divide each amount at bit 32: 5000000000 gives high 1 and low 705032704, because
  // 5000000000 = 1 x 4294967296 + 705032704.
  const Case cases[] = {
      {"idx_care_logs_schedule_day",
       "SELECT DISTINCT substr(completed_at, 1, 10) AS d FROM care_logs "
       "WHERE schedule_id = ?1 AND reverted_at IS NULL AND deleted_at IS NULL "
       "ORDER BY d DESC LIMIT ?2"},
      {"idx_care_logs_schedule_day",
       "SELECT COUNT(*) AS n FROM care_logs WHERE schedule_id = ?1 "
       "AND substr(completed_at, 1, 10) = ?2 AND reverted_at IS NULL AND deleted_at IS NULL"},
      // Undo finds the newest unreverted check-in without sorting.
      {"idx_care_logs_schedule_unreverted",
       std::string(tavvik::repo::care_logs::sql::kNewestUnrevertedId)},
      // The care-log list reads its 50 rows off the end of an index of the
      // live check-ins, however many years of them the journal holds.
      {"idx_care_logs_latest", std::string(tavvik::repo::care_logs::sql::kLatestLive)},
      // A pet's latest weight is the index's last entry, however many
      // weights share its date.
      {"idx_weight_pet_date_created", std::string(tavvik::repo::weights::sql::kLatestLiveForPet)},
      // The intakes CSV comes out of its index in file order.
      {"idx_intake_pet_day_time", std::string(tavvik::repo::daily_intakes::sql::kLiveByDayAndTime)},
      {"idx_expense_date_created",
       "SELECT *" + ledger + " ORDER BY expense_date DESC, created_at DESC LIMIT ?3"},
      {"idx_expense_date_created",
       "SELECT * FROM expenses WHERE deleted_at IS NULL ORDER BY expense_date DESC, created_at "
       "DESC"},
      // The statistics read only their indexes, never the wide rows, and
      // their sums group in index order, whether summed whole or in halves.
      {"COVERING INDEX idx_expense_summed",
       "SELECT status, category, SUM(base_net_amount_minor) AS total" + ledger + summed},
      {"COVERING INDEX idx_expense_summed",
       "SELECT status, category, SUM(base_net_amount_minor >> 32) AS high,"
       " SUM(base_net_amount_minor & 4294967295) AS low" +
           ledger + summed},
      // The rows priced one by one come from their own partial index, not
      // from a scan of the whole ledger.
      {"COVERING INDEX idx_expense_unsummed",
       "SELECT status, category, currency, net_amount_minor, discount_amount_minor,"
       " exchange_rate_to_base, base_net_amount_minor" +
           ledger +
           " AND (exchange_rate_to_base IS NULL OR base_net_amount_minor IS NULL"
           "      OR discount_amount_minor <> 0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    std::string plan;
    // Each EXPLAIN QUERY PLAN row ends with its detail text; these lines, joined, form the plan
    // searched below.
    for (const auto& row : query("EXPLAIN QUERY PLAN " + c.sql)) {
      plan += row.back().value_or("") + "\n";
    }
    // The index name is found as a substring, so a COVERING INDEX entry also matches a case that
    // names only the index.
    EXPECT_NE(plan.find(c.index), std::string::npos) << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
  }
}

}  // namespace
