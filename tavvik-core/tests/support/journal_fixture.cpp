/*
 * Gives tests a fixed list of tables, a seed that puts known rows into a database through
 * DirectDb, and a dump that reads those tables straight from a database file with the SQLite C
 * API. The dump turns each row into one text line of its quoted column values and sorts the lines,
 * so two databases can be compared table by table whatever order they hold their rows in. The
 * seeding and the dump are separate steps: the seed writes through a live handle, and the dump
 * opens the file on its own, read-only.
 */
#include "support/journal_fixture.h"

#include <algorithm>

#include <sqlite3.h>

namespace tavvik::test {

namespace fs = std::filesystem;

// Twenty-two tables, each given a row by seed_journal. app_settings is changed by updating its
// locale key rather than by an insert, so it depends on that row already being there.
const std::vector<std::string> kCopiedTables = {"app_settings",       "pets",
                                                "inventory_items",    "food_items",
                                                "vet_clinics",        "notification_channels",
                                                "weight_logs",        "weight_alerts",
                                                "health_records",     "care_schedules",
                                                "care_logs",          "expenses",
                                                "recurring_expenses", "price_comparisons",
                                                "pet_food_reviews",   "wiki_notes",
                                                "daily_intake_logs",  "vital_symptom_logs",
                                                "lab_results",        "photo_diary_entries",
                                                "pet_documents",      "notification_logs"};

// One row in every copied table (the health record points at an expense that
// is copied after it).
void seed_journal(DirectDb& db) {
  // All ids and stamps are fixed, so the dump is the same on every run. The values mix reals,
  // whole minor-unit amounts, JSON text and non-ASCII markdown, including an ideographic space, so
  // the quoted dump covers each kind.
  db.exec(R"sql(
    UPDATE app_settings SET value = 'en-US' WHERE key = 'locale';
    INSERT INTO pets (id,name,species,breed,birth_date,created_at,updated_at) VALUES
      ('P1','Mochi','cat','Tabby','2020-01-02','2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z');
    INSERT INTO inventory_items (id,name,category,quantity,unit,created_at,updated_at) VALUES
      ('I1','Litter','litter',2.5,'bag','2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z');
    INSERT INTO food_items (id,species,brand,product_name,food_type,created_at,updated_at,kcal_per_100g) VALUES
      ('F1','cat','Acme','Chicken','dry','2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z',380.5);
    INSERT INTO vet_clinics (id,name,created_at,updated_at) VALUES
      ('V1','North Vet','2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z');
    INSERT INTO notification_channels (id,type,name,config_json,created_at,updated_at) VALUES
      ('N1','webhook','hook','{}','2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z');
    INSERT INTO weight_logs (id,pet_id,weight_kg,recorded_at,created_at,updated_at) VALUES
      ('W1','P1',4.25,'2025-01-01','2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z');
    INSERT INTO weight_alerts (id,pet_id,alert_mode,threshold_value,message,created_at,updated_at) VALUES
      ('A1','P1','fixed_gte',5.0,'heavy','2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z');
    INSERT INTO health_records (id,pet_id,record_type,title,recorded_at,created_at,updated_at,linked_expense_id) VALUES
      ('H1','P1','checkup','Yearly','2025-01-01','2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z','E1');
    INSERT INTO care_schedules (id,pet_id,title,category,interval_days,next_due_date,created_at,updated_at) VALUES
      ('S1','P1','Brush','grooming',7,'2025-01-08','2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z');
    INSERT INTO care_logs (id,schedule_id,pet_id,completed_at,prev_due_date,created_at) VALUES
      ('C1','S1','P1','2025-01-01','2025-01-01','2025-01-01T00:00:00.000Z');
    INSERT INTO expenses (id,pet_id,expense_date,category,item_name,original_amount_minor,net_amount_minor,created_at,updated_at) VALUES
      ('E1','P1','2025-01-01','medical','Checkup',150000,150000,'2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z');
    INSERT INTO recurring_expenses (id,category,item_name,amount_minor,next_due_date,created_at,updated_at) VALUES
      ('R1','litter','Litter',50000,'2025-02-01','2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z');
    INSERT INTO price_comparisons (id,category,product_name,unit_weight_grams,total_price_minor,recorded_at,created_at,updated_at) VALUES
      ('PC1','litter','Clumping',5000.0,45000,'2025-01-01','2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z');
    INSERT INTO pet_food_reviews (id,pet_id,food_id,tier,updated_at) VALUES
      ('FR1','P1','F1','T2','2025-01-01T00:00:00.000Z');
    INSERT INTO wiki_notes (id,title,content_markdown,created_at,updated_at) VALUES
      ('WN1','Care','# 照顧　筆記','2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z');
    INSERT INTO daily_intake_logs (id,pet_id,recorded_date,intake_type,item_name,water_ml,created_at,updated_at) VALUES
      ('D1','P1','2025-01-01','water','Water',120.0,'2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z');
    INSERT INTO vital_symptom_logs (id,pet_id,recorded_date,log_kind,title,severity,created_at,updated_at) VALUES
      ('VS1','P1','2025-01-01','symptom','Sneeze',2,'2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z');
    INSERT INTO lab_results (id,pet_id,recorded_at,metric_code,metric_name,value,unit,created_at,updated_at) VALUES
      ('L1','P1','2025-01-01','BUN','Urea',21.5,'mg/dL','2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z');
    INSERT INTO photo_diary_entries (id,pet_id,recorded_at,title,photo_urls,created_at,updated_at) VALUES
      ('PD1','P1','2025-01-01','Nap','["/api/v1/files/a.jpg"]','2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z');
    INSERT INTO pet_documents (id,pet_id,doc_type,title,file_url,created_at,updated_at) VALUES
      ('DOC1','P1','other','Chip','/api/v1/files/b.pdf','2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z');
    INSERT INTO notification_logs (id,short_token,dedupe_key,event_type,payload_json,status,created_at) VALUES
      ('NL1','tok','dk','care_due','{}','sent','2025-01-01T00:00:00.000Z');
  )sql");
}

Dump dump_journal(const fs::path& db_file, const std::vector<std::string>& tables) {
  sqlite3* db = nullptr;
  // The 5000 ms busy timeout makes a read that meets a lock held by a writer retry for up to five
  // seconds before it gives up.
  sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_busy_timeout(db, 5000);
  Dump out;
  for (const auto& table : tables) {
    std::string cols;
    sqlite3_stmt* info = nullptr;
    sqlite3_prepare_v2(db, ("SELECT name FROM pragma_table_info('" + table + "')").c_str(), -1,
                       &info, nullptr);
    while (sqlite3_step(info) == SQLITE_ROW) {
      if (!cols.empty()) cols += " || '|' || ";
      // Double quotes make each column name an identifier, even when the name is a keyword.
      cols += "quote(\"" +
              std::string(reinterpret_cast<const char*>(sqlite3_column_text(info, 0))) + "\")";
    }
    sqlite3_finalize(info);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ("SELECT " + cols + " FROM " + table).c_str(), -1, &st, nullptr);
    // Indexing creates the entry before any row is read, so a table with no rows appears as an
    // empty list rather than being absent.
    auto& rows = out[table];
    while (sqlite3_step(st) == SQLITE_ROW) {
      // quote() never yields NULL, so the joined text is never NULL, even for a row whose columns
      // are all NULL.
      rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
    // Sorting removes any dependence on the order SQLite returns rows in, such as rowid or insert
    // order.
    std::sort(rows.begin(), rows.end());
  }
  sqlite3_close_v2(db);
  return out;
}

}  // namespace tavvik::test
