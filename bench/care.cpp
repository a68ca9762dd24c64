// Care: the schedule list with each schedule's streak and today's count, the
// care-log list, a check-in on a daily schedule, and the due-reminder scan.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include <nlohmann/json.hpp>

#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"

#include "harness.h"
#include "repo/care_logs.h"
#include "repo/care_schedules.h"
#include "repo/notification_logs.h"

namespace bench {

// The newest check-in day becomes yesterday, as on the day the journal was
// seeded, so the daily tasks are due today and the streaks run up to today
// whichever day the bench runs.
bool move_care_dates(Journal& j) {
  RawDb& raw = j.raw;
  RawDb& writer = j.writer;
  const auto yesterday = tavvik::util::add_days(tavvik::util::today_utc(), -1);
  const auto newest = tavvik::util::parse_date(
      raw.scalar("SELECT MAX(substr(completed_at, 1, 10)) FROM care_logs"));
  if (newest && *newest != yesterday) {
    const long shift = static_cast<long>(tavvik::util::days_between(*newest, yesterday));
    const std::string modifier = (shift >= 0 ? "+" : "") + std::to_string(shift) + " days";
    for (const char* sql :
         {"UPDATE care_logs SET completed_at = date(substr(completed_at, 1, 10), ?1) || "
          "substr(completed_at, 11), prev_due_date = date(prev_due_date, ?1), "
          "created_at = date(substr(created_at, 1, 10), ?1) || substr(created_at, 11)",
          "UPDATE care_schedules SET last_completed_at = date(substr(last_completed_at, 1, 10), "
          "?1) || substr(last_completed_at, 11), next_due_date = date(next_due_date, ?1)"}) {
      sqlite3_stmt* st = writer.prepare(sql);
      bind_text(st, 1, modifier);
      if (!RawDb::done(st)) {
        std::cerr << "moving the care dates failed: " << sqlite3_errmsg(writer.handle()) << "\n";
        return false;
      }
    }
    std::cout << "care dates moved by " << modifier << " to end yesterday\n";
  }
  return true;
}

void add_care_endpoints(Journal& j, std::vector<Endpoint>& out,
                        std::function<void()>& after_table) {
  RawDb& raw = j.raw;
  RawDb& writer = j.writer;
  const std::string& pet_id = j.pet_id;
  sqlite3_stmt* w_begin = writer.prepare("BEGIN IMMEDIATE");
  sqlite3_stmt* w_commit = writer.prepare("COMMIT");
  // Care: the schedule list with each schedule's streak and today's count,
  // a check-in on a daily schedule, and the due-reminder scan.
  const std::string care_today = tavvik::util::format_date(tavvik::util::today_utc());
  const std::string scan_today = tavvik::util::format_date(tavvik::util::today_local());
  // The server reads the list and each schedule's two reads in one read
  // transaction.
  sqlite3_stmt* sched_begin = raw.prepare("BEGIN DEFERRED");
  sqlite3_stmt* sched_commit = raw.prepare("COMMIT");
  sqlite3_stmt* sched_list = raw.prepare(tavvik::repo::care_schedules::sql::kListLive);
  sqlite3_stmt* sched_streak = raw.prepare(tavvik::repo::care_logs::sql::kCheckinDays);
  sqlite3_bind_int(sched_streak, 2, 90);
  sqlite3_stmt* sched_today = raw.prepare(tavvik::repo::care_logs::sql::kCountCheckinsOn);
  bind_text(sched_today, 2, care_today);

  // The check-in goes to the first pet's first daily schedule; after each one
  // the schedule gets its seeded dates back and the log row is removed, so
  // the journal stays as seeded.
  const std::string care_id = raw.scalar(
      "SELECT id FROM care_schedules WHERE interval_days = 1 AND deleted_at IS NULL "
      "ORDER BY created_at ASC, rowid ASC LIMIT 1");
  struct {
    std::string last_completed_at, next_due_date, updated_at;
  } care_seeded;
  {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw.handle(),
                       "SELECT last_completed_at, next_due_date, updated_at FROM care_schedules "
                       "WHERE id = ?1",
                       -1, &st, nullptr);
    bind_text(st, 1, care_id);
    if (sqlite3_step(st) == SQLITE_ROW) {
      auto col = [=](int i) {
        const auto* p = sqlite3_column_text(st, i);
        return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
      };
      care_seeded = {col(0), col(1), col(2)};
    }
    sqlite3_finalize(st);
  }
  // The handler's statements, as the table files export them.
  sqlite3_stmt* c_schedule = writer.prepare(tavvik::repo::care_schedules::sql::kFindAny);
  sqlite3_stmt* c_newest = writer.prepare(tavvik::repo::care_logs::sql::kNewestCreatedAt);
  sqlite3_stmt* c_insert = writer.prepare(tavvik::repo::care_logs::sql::kInsert);
  sqlite3_stmt* c_update = writer.prepare(tavvik::repo::care_schedules::sql::kRecordCheckin);
  sqlite3_stmt* c_delete = writer.prepare("DELETE FROM care_logs WHERE id = ?1");
  sqlite3_stmt* c_restore = writer.prepare(
      "UPDATE care_schedules SET last_completed_at = ?1, next_due_date = ?2, enabled = 1, "
      "updated_at = ?3 WHERE id = ?4");
  const std::string care_next_due =
      tavvik::util::format_date(tavvik::util::add_days(tavvik::util::today_utc(), 1));
  // What the requests and their undos share across calls.
  struct State {
    std::shared_ptr<GetClient> poster;  // the timed calls and their undos
    std::string care_log_id;
    std::string care_reply;  // the last check-in's reply, read by its undo
    bool care_log_by_http = false;
    std::vector<std::string> reverted;  // check-ins the server took back
    long care_seq = 0;
    long scan_seq = 0;
    long scan_due_count = 0;
  };
  auto s =
      std::make_shared<State>(State{std::make_shared<GetClient>(j.server.host, j.server.port)});
  auto restore_schedule = [=] {
    bind_text(c_restore, 1, care_seeded.last_completed_at);
    bind_text(c_restore, 2, care_seeded.next_due_date);
    bind_text(c_restore, 3, care_seeded.updated_at);
    bind_text(c_restore, 4, care_id);
    RawDb::done(c_restore);
  };
  // The rows the server reverted go in one batch, after its timed calls.
  RawDb* writer_db = &writer;
  auto forget_reverted = [=] {
    if (s->reverted.empty()) return;
    writer_db->exec("BEGIN IMMEDIATE");
    for (const auto& id : s->reverted) {
      bind_text(c_delete, 1, id);
      RawDb::done(c_delete);
    }
    restore_schedule();
    writer_db->exec("COMMIT");
    s->reverted.clear();
  };
  // A check-in over HTTP is taken back the way the app does it, through the
  // server, which restores the schedule's dates itself; the reverted rows
  // stay until the timed calls are over. Deleting each one straight in SQLite
  // (as before) made every timed check-in meet a journal written by another
  // connection, which empties a SQLite connection's page cache: the server
  // then read about twenty pages again per call while the SQLite column,
  // undone on its own connection, did not.
  auto undo_checkin = [=] {
    if (s->care_log_by_http && !s->care_reply.empty()) {
      auto reply = nlohmann::json::parse(s->care_reply, nullptr, false);
      s->care_reply.clear();
      if (!reply.is_object() || !reply["log"].is_object() || !reply["log"]["id"].is_string()) {
        std::cerr << "a check-in's reply holds no log\n";
        std::exit(1);
      }
      s->care_log_id = reply["log"]["id"].get<std::string>();
    }
    if (s->care_log_id.empty()) return;
    if (s->care_log_by_http) {
      // No body: the route takes none, and the server closes a connection
      // whose body it did not read. On the timed calls' own connection, as
      // the SQLite column undoes on its own: on another connection the next
      // check-in was served by another thread than its undo, and took about
      // 0.07 ms longer.
      auto r = s->poster->post("/api/v1/care-logs/" + s->care_log_id + "/undo", "");
      if (!r || r->first != 200) {
        std::cerr << "undo of a check-in failed\n";
        std::exit(1);
      }
      s->reverted.push_back(s->care_log_id);
    } else {
      forget_reverted();
      bind_text(c_delete, 1, s->care_log_id);
      RawDb::done(c_delete);
      restore_schedule();
    }
    s->care_log_id.clear();
  };

  // The scan records one event per due schedule (and low stock, and
  // anniversaries); removing what it recorded lets the next scan find them
  // all again. The server's own reminder loop scanned at start already, and
  // the seeded journal has no other notification, so every one goes.
  // The events go through a connection of their own, so the server and the
  // SQLite column alike meet a journal another connection has written since
  // their last scan (the server's pool cannot be reached from here).
  auto outside = std::make_shared<RawDb>(j.data_dir / "tavvik.db", /*writable=*/true);
  sqlite3_stmt* n_forget = outside->prepare("DELETE FROM notification_logs");
  RawDb::done(n_forget);
  auto undo_scan = [=] {
    (void)outside;  // keeps the connection for as long as the undo lives
    RawDb::done(n_forget);
  };
  sqlite3_stmt* n_due = writer.prepare(tavvik::repo::notification_logs::sql::kDueSchedules);
  bind_text(n_due, 1, scan_today);
  sqlite3_stmt* n_low = writer.prepare(tavvik::repo::notification_logs::sql::kLowStock);
  sqlite3_stmt* n_pets = writer.prepare(
      "SELECT id, name, birth_date, adoption_date FROM pets "
      "WHERE status = 'active' AND deleted_at IS NULL ORDER BY created_at ASC, id ASC");
  sqlite3_stmt* n_insert = writer.prepare(tavvik::repo::notification_logs::sql::kInsertSent);

  out.push_back({"GET /api/v1/schedules (30 schedules, streaks)",
                 "/api/v1/schedules",
                 [=] {
                   RawDb::done(sched_begin);
                   std::vector<std::string> ids;
                   RawDb::drain(sched_list, &ids);
                   std::vector<std::string> days;
                   for (const auto& id : ids) {
                     bind_text(sched_streak, 1, id);
                     days.clear();
                     RawDb::drain(sched_streak, &days);
                     // As the server: today is counted only when it can be
                     // among the days read.
                     const bool today_read = std::ranges::find(days, care_today) != days.end();
                     const bool window_after =
                         days.size() >= 90 && std::ranges::all_of(days, [&](const std::string& d) {
                           return d > care_today;
                         });
                     if (today_read || window_after) {
                       bind_text(sched_today, 1, id);
                       RawDb::drain(sched_today);
                     }
                   }
                   RawDb::done(sched_commit);
                   return !ids.empty();
                 },
                 {},
                 {}});
  // The care-log list: the newest 50 live check-ins of the whole journal.
  sqlite3_stmt* logs_latest = raw.prepare(tavvik::repo::care_logs::sql::kLatestLive);
  sqlite3_bind_int(logs_latest, 1, 50);
  out.push_back({"GET /api/v1/care-logs (newest 50)",
                 "/api/v1/care-logs",
                 [=] { return RawDb::drain(logs_latest) == 50; },
                 {},
                 {}});
  out.push_back({"POST /api/v1/schedules/{id}/complete (daily schedule)", "",
                 [=] {
                   RawDb::done(w_begin);
                   bind_text(c_schedule, 1, care_id);
                   RawDb::drain(c_schedule);
                   // The task's latest check-in, which the stamp comes after.
                   bind_text(c_newest, 1, care_id);
                   RawDb::drain(c_newest);
                   s->care_log_id = "bench-care-" + std::to_string(++s->care_seq);
                   s->care_log_by_http = false;
                   // Every column bound, as the server writes the row.
                   bind_text(c_insert, 1, s->care_log_id);
                   bind_text(c_insert, 2, care_id);
                   bind_text(c_insert, 3, pet_id);
                   bind_text(c_insert, 4, care_today);
                   bind_text(c_insert, 5, "desktop");
                   sqlite3_bind_null(c_insert, 6);
                   bind_text(c_insert, 7, care_seeded.next_due_date);
                   bind_text(c_insert, 8, care_seeded.last_completed_at);
                   sqlite3_bind_null(c_insert, 9);
                   sqlite3_bind_double(c_insert, 10, 0);
                   sqlite3_bind_null(c_insert, 11);
                   sqlite3_bind_null(c_insert, 12);
                   sqlite3_bind_null(c_insert, 13);
                   bind_text(c_insert, 14, "2026-12-14T12:00:00.000Z");
                   sqlite3_bind_int(c_insert, 15, 0);
                   if (!RawDb::done(c_insert)) return false;
                   bind_text(c_update, 1, care_today);
                   bind_text(c_update, 2, care_next_due);
                   sqlite3_bind_int(c_update, 3, 1);
                   bind_text(c_update, 4, "2026-12-14T12:00:00.000Z");
                   bind_text(c_update, 5, care_id);
                   if (!RawDb::done(c_update)) return false;
                   // The server replies with what it wrote: no read-back.
                   return RawDb::done(w_commit);
                 },
                 [=](httplib::Client&) -> std::optional<std::size_t> {
                   // The reply is read by the undo, untimed: parsing it is
                   // the client's work, which the floor's GET does not have.
                   auto r = s->poster->post("/api/v1/schedules/" + care_id + "/complete", "{}",
                                            &s->care_reply);
                   if (!r || r->first != 200) return std::nullopt;
                   s->care_log_by_http = true;
                   return r->second;
                 },
                 undo_checkin});
  out.push_back(
      {"POST /api/v1/notifications/scan-due", "",
       [=] {
         RawDb::done(w_begin);
         long rows = 0;
         while (sqlite3_step(n_due) == SQLITE_ROW) {
           auto col = [=](int i) {
             const auto* p = sqlite3_column_text(n_due, i);
             return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
           };
           const std::string id = col(0), title = col(1), due = col(2), pet = col(4);
           const std::string key = "schedule:" + id + ":" + due + ":v" +
                                   std::to_string(sqlite3_column_int64(n_due, 3)) +
                                   ":D0:" + scan_today;
           const std::string payload =
               nlohmann::json{{"due_date", due}, {"schedule_id", id}, {"title", title}}.dump();
           const std::string row_id = "bench-scan-" + std::to_string(++s->scan_seq);
           char token[16];
           std::snprintf(token, sizeof token, "%08lx", static_cast<unsigned long>(s->scan_seq));
           bind_text(n_insert, 1, row_id);
           bind_text(n_insert, 2, token);
           bind_text(n_insert, 3, key);
           bind_text(n_insert, 4, "schedule_due");
           bind_text(n_insert, 5, payload);
           bind_text(n_insert, 6, "2026-12-14T12:00:00.000Z");
           if (!RawDb::done(n_insert)) break;
           ++rows;
         }
         sqlite3_reset(n_due);
         RawDb::drain(n_low);
         RawDb::drain(n_pets);
         return RawDb::done(w_commit) && rows > 0;
       },
       [=](httplib::Client&) -> std::optional<std::size_t> {
         std::string body;
         auto r = s->poster->post("/api/v1/notifications/scan-due", "", &body);
         if (!r || r->first != 200) return std::nullopt;
         // A short text to find: the reply is "null" when nothing was due.
         const auto at = body.find("\"due_schedules_count\":");
         if (at == std::string::npos) return std::nullopt;
         s->scan_due_count = std::atol(body.c_str() + at + 22);
         return r->second;
       },
       undo_scan});
  after_table = [s, forget_reverted] {
    forget_reverted();
    if (s->scan_due_count > 0) {
      std::cout << "\nThe due-reminder scan found " << s->scan_due_count
                << " due schedules each time (their events removed between scans).\n";
    }
  };
}

}  // namespace bench
