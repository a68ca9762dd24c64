// The pet list, a pet's weights and a weight write with its alert rules.

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>

#include <nlohmann/json.hpp>

#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"

#include "harness.h"
#include "repo/common.h"
#include "repo/pets.h"
#include "repo/weight_alerts.h"
#include "repo/weights.h"

namespace bench {

namespace repo = tavvik::repo;

void add_pet_endpoints(Journal& j, std::vector<Endpoint>& out) {
  RawDb& raw = j.raw;
  RawDb& writer = j.writer;
  const std::string pet_id = j.pet_id;

  sqlite3_stmt* pets = raw.prepare(repo::pets::sql::kLiveInListOrder);
  sqlite3_stmt* latest = raw.prepare(repo::weights::sql::kLatestLiveForPet);
  sqlite3_stmt* weights = raw.prepare(repo::weights::sql::kLiveForPet);
  // The pet list reads under one read transaction, as the handler does.
  sqlite3_stmt* read_begin = raw.prepare("BEGIN DEFERRED");
  sqlite3_stmt* read_commit = raw.prepare("COMMIT");
  bind_text(weights, 1, pet_id);

  // A weight write: the handler's statements in its transaction, then the
  // rules and one window read per enabled rule.
  const std::string today = tavvik::util::format_date(tavvik::util::today_utc());
  const std::string write_body =
      R"({"weight_kg": 4.2, "recorded_at": ")" + today + R"(", "notes": "bench write"})";
  sqlite3_stmt* w_begin = writer.prepare("BEGIN IMMEDIATE");
  sqlite3_stmt* w_commit = writer.prepare("COMMIT");
  sqlite3_stmt* w_pet = writer.prepare(repo::pets::sql::kRowExists);
  bind_text(w_pet, 1, pet_id);
  sqlite3_stmt* w_insert = writer.prepare(repo::weights::sql::kInsert);
  sqlite3_stmt* w_back = writer.prepare(repo::by_id_sql("weight_logs"));
  sqlite3_stmt* w_rules = writer.prepare(repo::weight_alerts::sql::kEnabledForPet);
  bind_text(w_rules, 1, pet_id);
  sqlite3_stmt* w_window = writer.prepare(repo::weights::sql::kLiveForPetSince);
  bind_text(w_window, 1, pet_id);
  // The written row goes through a connection of its own, so the server and
  // the SQLite column alike meet a journal another connection has written
  // since their last write (the server's own delete is a soft one, which would
  // leave the rule windows a row more to skip after each call).
  auto outside = std::make_shared<RawDb>(j.data_dir / "tavvik.db", /*writable=*/true);
  sqlite3_stmt* w_delete = outside->prepare("DELETE FROM weight_logs WHERE id = ?1");
  struct Written {
    std::string id;     // the row to remove after the request
    std::string reply;  // the last write's reply, read by the undo
    long raw_seq = 0;
  };
  auto written = std::make_shared<Written>();
  auto poster = std::make_shared<GetClient>(j.server.host, j.server.port);
  auto undo_write = [=] {
    (void)outside;  // keeps the connection for as long as the undo lives
    if (!written->reply.empty()) {
      // Read here, untimed: parsing the reply is the client's work.
      auto reply = nlohmann::json::parse(written->reply, nullptr, false);
      written->reply.clear();
      if (!reply.is_object() || !reply["id"].is_string() || !reply["triggered_alerts"].empty()) {
        std::cerr << "a weight write's reply holds no id, or fired a rule\n";
        std::exit(1);
      }
      written->id = reply["id"].get<std::string>();
    }
    if (written->id.empty()) return;
    bind_text(w_delete, 1, written->id);
    RawDb::done(w_delete);
    written->id.clear();
  };

  out.push_back({"GET /api/v1/pets",
                 "/api/v1/pets",
                 [=] {
                   RawDb::done(read_begin);
                   std::vector<std::string> ids;
                   RawDb::drain(pets, &ids);
                   for (const auto& id : ids) {
                     bind_text(latest, 1, id);
                     RawDb::drain(latest);
                   }
                   return RawDb::done(read_commit);
                 },
                 {},
                 {}});
  out.push_back({"GET /api/v1/pets/{id}/weights (4 rules)",
                 "/api/v1/pets/" + pet_id + "/weights",
                 [=] { return RawDb::drain(weights) > 0; },
                 {},
                 {}});
  out.push_back(
      {"POST /api/v1/pets/{id}/weights (evaluates 4 rules)", "",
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
         bind_text(w_insert, 10, "2026-12-14T12:00:00.000Z");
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
           const auto start = tavvik::util::add_days(
               tavvik::util::today_utc(), -static_cast<int>(std::max<std::int64_t>(days, 1)));
           bind_text(w_window, 2, tavvik::util::format_date(start));
           RawDb::drain(w_window);
         }
         return RawDb::done(w_commit);
       },
       [=](httplib::Client&) -> std::optional<std::size_t> {
         auto r = poster->post("/api/v1/pets/" + pet_id + "/weights", write_body, &written->reply);
         if (!r || r->first != 201) return std::nullopt;
         return r->second;
       },
       undo_write});
}

}  // namespace bench
