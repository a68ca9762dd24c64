// The pet list, a pet's weights and a weight write with its alert rules.

#include <algorithm>
#include <memory>

#include <nlohmann/json.hpp>

#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"

#include "harness.h"

namespace bench {

void add_pet_endpoints(Journal& j, std::vector<Endpoint>& out) {
  RawDb& raw = j.raw;
  RawDb& writer = j.writer;
  const std::string pet_id = j.pet_id;

  sqlite3_stmt* pets = raw.prepare(
      "SELECT * FROM pets WHERE deleted_at IS NULL "
      "ORDER BY CASE WHEN status = 'active' THEN 0 ELSE 1 END, created_at ASC, rowid ASC");
  sqlite3_stmt* latest = raw.prepare(
      "SELECT weight_kg, recorded_at FROM weight_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
      "ORDER BY recorded_at DESC, created_at DESC, rowid DESC LIMIT 1");
  sqlite3_stmt* weights = raw.prepare(
      "SELECT * FROM weight_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
      "ORDER BY recorded_at DESC, created_at DESC, rowid DESC");
  bind_text(weights, 1, pet_id);

  // A weight write: the handler's statements in its transaction, then the
  // rules and one window read per enabled rule.
  const std::string today = tavvik::util::format_date(tavvik::util::today_utc());
  const std::string write_body =
      R"({"weight_kg": 4.2, "recorded_at": ")" + today + R"(", "notes": "bench write"})";
  sqlite3_stmt* w_begin = writer.prepare("BEGIN IMMEDIATE");
  sqlite3_stmt* w_commit = writer.prepare("COMMIT");
  sqlite3_stmt* w_pet = writer.prepare("SELECT id FROM pets WHERE id = ?1");
  bind_text(w_pet, 1, pet_id);
  sqlite3_stmt* w_insert = writer.prepare(
      "INSERT INTO weight_logs (id, pet_id, weight_kg, recorded_at, source_type, source_name, "
      "bcs_score, notes, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)");
  sqlite3_stmt* w_back = writer.prepare("SELECT * FROM weight_logs WHERE id = ?1");
  sqlite3_stmt* w_rules = writer.prepare(
      "SELECT * FROM weight_alerts WHERE pet_id = ?1 AND enabled = 1 AND deleted_at IS NULL "
      "ORDER BY created_at ASC, rowid ASC");
  bind_text(w_rules, 1, pet_id);
  sqlite3_stmt* w_window = writer.prepare(
      "SELECT id, weight_kg, recorded_at FROM weight_logs "
      "WHERE pet_id = ?1 AND (?2 IS NULL OR recorded_at >= ?2) AND deleted_at IS NULL "
      "ORDER BY recorded_at DESC, created_at DESC, rowid DESC");
  bind_text(w_window, 1, pet_id);
  sqlite3_stmt* w_delete = writer.prepare("DELETE FROM weight_logs WHERE id = ?1");
  struct Written {
    std::string id;  // the row to remove after the request
    long raw_seq = 0;
  };
  auto written = std::make_shared<Written>();
  auto undo_write = [=] {
    if (written->id.empty()) return;
    bind_text(w_delete, 1, written->id);
    RawDb::done(w_delete);
    written->id.clear();
  };

  out.push_back({"GET /api/v1/pets",
                 "/api/v1/pets",
                 [=] {
                   std::vector<std::string> ids;
                   RawDb::drain(pets, &ids);
                   for (const auto& id : ids) {
                     bind_text(latest, 1, id);
                     RawDb::drain(latest);
                   }
                   return true;
                 },
                 {},
                 {}});
  out.push_back({"GET /api/v1/pets/{id}/weights (4 rules)",
                 "/api/v1/pets/" + pet_id + "/weights",
                 [=] { return RawDb::drain(weights) > 0; },
                 {},
                 {}});
  out.push_back({"POST /api/v1/pets/{id}/weights (evaluates 4 rules)", "",
                 [=] {
                   RawDb::done(w_begin);
                   RawDb::drain(w_pet);
                   written->id = "bench-raw-" + std::to_string(++written->raw_seq);
                   bind_text(w_insert, 1, written->id);
                   bind_text(w_insert, 2, pet_id);
                   sqlite3_bind_double(w_insert, 3, 4.2);
                   bind_text(w_insert, 4, today);
                   bind_text(w_insert, 5, "home");
                   sqlite3_bind_null(w_insert, 6);
                   sqlite3_bind_null(w_insert, 7);
                   bind_text(w_insert, 8, "bench write");
                   bind_text(w_insert, 9, "2026-12-14T12:00:00.000Z");
                   if (!RawDb::done(w_insert)) return false;
                   bind_text(w_back, 1, written->id);
                   RawDb::drain(w_back);
                   std::vector<std::int64_t> windows;
                   while (sqlite3_step(w_rules) == SQLITE_ROW) {
                     const int n = sqlite3_column_count(w_rules);
                     for (int i = 0; i < n; ++i) {
                       if (std::string_view(sqlite3_column_name(w_rules, i)) == "window_days") {
                         windows.push_back(sqlite3_column_int64(w_rules, i));
                       }
                     }
                   }
                   sqlite3_reset(w_rules);
                   for (std::int64_t days : windows) {
                     const auto start =
                         tavvik::util::add_days(tavvik::util::today_utc(),
                                                -static_cast<int>(std::max<std::int64_t>(days, 1)));
                     bind_text(w_window, 2, tavvik::util::format_date(start));
                     RawDb::drain(w_window);
                   }
                   return RawDb::done(w_commit);
                 },
                 [=](httplib::Client& c) -> std::optional<std::size_t> {
                   auto r = c.Post("/api/v1/pets/" + pet_id + "/weights", auth(), write_body,
                                   "application/json");
                   if (!r || r->status != 201) return std::nullopt;
                   auto reply = nlohmann::json::parse(r->body, nullptr, false);
                   if (!reply.is_object() || !reply["triggered_alerts"].empty())
                     return std::nullopt;
                   written->id = reply["id"].get<std::string>();
                   return r->body.size();
                 },
                 undo_write});
}

}  // namespace bench
