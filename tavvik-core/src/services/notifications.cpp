/*
 * Finds reminder events, records each new one in the notification log, and builds one desktop
 * notification from them. The events are schedules due today, low-stock items, and pet birthdays
 * or adoption anniversaries falling today or tomorrow. scan_due_notifications reads all three
 * kinds and inserts their log rows inside one immediate transaction. An event whose dedupe key is
 * already logged gets no row and is left out of the notification, so repeated scans report it
 * once. Each row gets a random 8-hex short token, redrawn on a unique clash.
 * mark_notifications_failed takes the log ids a scan returned and marks those rows failed in one
 * transaction.
 */
#include "tavvik/services/notifications.h"

#include <array>
#include <cerrno>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include <sqlite3.h>
#include <sys/random.h>

#include "tavvik/db/helpers.h"
#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"

#include "repo/notification_logs.h"
#include "repo/pets.h"

namespace tavvik::services::notifications {

namespace {

// A fresh token clashes about once in four billion rows; a few draws settle it.
constexpr int kTokenAttempts = 8;
// At most this many labels are listed per section of the body, while the section's count shows the
// full total.
constexpr std::size_t kDueLabelsShown = 3;
constexpr std::size_t kLowStockLabelsShown = 2;

// dedupe_key decides whether an event was already logged, payload_json is stored with the row, and
// label is the event's text in the notification body.
struct Event {
  std::string dedupe_key;
  std::string event_type;
  std::string payload_json;
  std::string label;
};

// Payload keys come out in alphabetical order (json::Json keeps a sorted map).
std::string payload_text(const json::Json& payload) {
  // error_handler_t::replace substitutes invalid UTF-8 instead of throwing during dump.
  return payload.dump(-1, ' ', false, json::Json::error_handler_t::replace);
}

// 2 -> "2", 2.5 -> "2.5": the shortest form, without a forced fraction.
std::string plain_number(double v) {
  std::string s = json::Json(v).dump();
  if (s.size() > 2 && s.ends_with(".0")) s.resize(s.size() - 2);
  return s;
}

// Joins at most `limit` items; callers pass items.size() to join them all.
std::string join(const std::vector<std::string>& items, std::size_t limit, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size() && i < limit; ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// Only a SQLite UNIQUE failure whose message names short_token counts as a clash. Every other
// error, including other UNIQUE failures, is passed up.
bool is_short_token_clash(const AppError& e) {
  const auto& db = e.db_error();
  return db && db->extended_code == SQLITE_CONSTRAINT_UNIQUE &&
         db->message.find("short_token") != std::string::npos;
}

// Records one event unless its key is already there; the new row's id when
// it is new.
Result<std::optional<std::string>> record_event(db::Connection& conn, const Event& e,
                                                const std::string& now,
                                                const std::function<std::string()>& make_token) {
  // Each attempt draws a fresh id and token. A changed-row count other than 1 gives nullopt, so
  // the event is neither labelled nor reported.
  for (int attempt = 0; attempt < kTokenAttempts; ++attempt) {
    std::string id = db::new_ulid();
    auto changed = repo::notification_logs::insert_sent(conn, id, make_token(), e.dedupe_key,
                                                        e.event_type, e.payload_json, now);
    if (changed) {
      if (*changed != 1) return std::optional<std::string>();
      return std::optional<std::string>(std::move(id));
    }
    AppError err(std::move(changed).error());
    if (!is_short_token_clash(err)) return std::unexpected(std::move(err));
  }
  // Reached after eight clashing tokens in a row.
  return std::unexpected(AppError::database(DbError{0, 0, "no free short token"}));
}

// {"due_date":…,"schedule_id":…,"title":…}, as payload_text writes it.
std::string due_payload(const repo::notification_logs::DueSchedule& s) {
  std::string out = "{\"due_date\":";
  json::append_string(out, s.next_due_date);
  out += ",\"schedule_id\":";
  json::append_string(out, s.id);
  out += ",\"title\":";
  json::append_string(out, s.title);
  out += '}';
  return out;
}

Result<std::vector<Event>> due_schedule_events(db::Connection& conn, const std::string& today) {
  std::vector<Event> out;
  // Schedules of a soft-deleted pet stay quiet (the query leaves them out);
  // shared ones (and any whose pet row is gone) are the household's.
  for (const auto& s : TRY(repo::notification_logs::list_due_schedules(conn, today))) {
    Event e;
    // With schedule S1 at version 3, due on date D and scanned on day T, the key is
    // "schedule:S1:D:v3:D0:T". The schedule is therefore reported at most once per day, and again
    // if its version or due date changes.
    e.dedupe_key = "schedule:" + s.id + ":" + s.next_due_date + ":v" +
                   std::to_string(s.schedule_version) + ":D0:" + today;
    e.event_type = "schedule_due";
    e.payload_json = due_payload(s);
    // A schedule without a pet name gets the household label instead.
    e.label = (s.pet_name ? *s.pet_name : std::string("全家庭")) + "・" + s.title;
    out.push_back(std::move(e));
  }
  return out;
}

Result<std::vector<Event>> low_stock_events(db::Connection& conn, const std::string& today) {
  std::vector<Event> out;
  for (const auto& item : TRY(repo::notification_logs::list_low_stock(conn))) {
    Event e;
    // The key holds the day, so an item that stays low is reported once each day.
    e.dedupe_key = "low_stock:" + item.id + ":" + today;
    e.event_type = "low_stock";
    e.payload_json = payload_text({{"inventory_id", item.id},
                                   {"name", item.name},
                                   {"quantity", item.quantity},
                                   {"unit", item.unit}});
    // For example, name "Food", quantity 2.5 and unit "kg" give "Food（剩 2.5 kg）".
    e.label = item.name + "（剩 " + plain_number(item.quantity) + " " + item.unit + "）";
    out.push_back(std::move(e));
  }
  return out;
}

std::string anniversary_message(std::string_view kind, bool today_tag, const std::string& pet,
                                std::int64_t years) {
  const std::string n = std::to_string(years);
  if (kind == "birthday") {
    return today_tag ? "🎂 今天是 " + pet + " 的 " + n + " 歲生日！"
                     : "🎂 明天是 " + pet + " 的 " + n + " 歲生日";
  }
  return today_tag ? "🏠 今天是 " + pet + " 到家滿 " + n + " 週年紀念日！"
                   : "🏠 明天是 " + pet + " 到家滿 " + n + " 週年紀念日";
}

Result<std::vector<Event>> anniversary_events(db::Connection& conn, const util::Date& today,
                                              const util::Date& tomorrow) {
  std::vector<Event> out;
  for (const auto& pet : TRY(repo::pets::list_active_dates(conn))) {
    const std::string& pet_id = pet.id;
    const std::string& pet_name = pet.name;
    const std::pair<const char*, std::optional<std::string>> kinds[] = {
        {"birthday", pet.birth_date}, {"adoption", pet.adoption_date}};
    for (const auto& [kind, stored] : kinds) {
      if (!stored) continue;
      const auto date = util::read_yearly_date(*stored);
      if (!date) continue;
      // On the calendar's day: a 29 February is 1 March in a common year.
      bool today_tag = false;
      util::Date day = today;
      // Today is checked first, so a date matching today is never reported as tomorrow's.
      if (util::anniversary_in(*date, today.year) == today) {
        today_tag = true;
      } else if (util::anniversary_in(*date, tomorrow.year) == tomorrow) {
        day = tomorrow;
      } else {
        continue;
      }
      // Years are counted to the anniversary's own year, so on 31 December a 1 January date uses
      // the next year. years < 1 skips the birth or adoption year itself and any later date.
      const std::int64_t years = day.year - date->year;
      if (years < 1) continue;
      const std::string tag = today_tag ? "D0" : "D-1";
      Event e;
      // The key holds the anniversary year and the D0/D-1 tag, so each pet and kind gets at most
      // one "tomorrow" and one "today" reminder per year.
      e.dedupe_key = std::string("anniversary:") + kind + ":" + pet_id + ":" +
                     std::to_string(day.year) + ":" + tag;
      e.event_type = std::string(kind) + "_reminder";
      e.payload_json = payload_text({{"day_tag", tag},
                                     {"kind", kind},
                                     {"pet_id", pet_id},
                                     {"pet_name", pet_name},
                                     {"year", years}});
      e.label = anniversary_message(kind, today_tag, pet_name, years);
      out.push_back(std::move(e));
    }
  }
  return out;
}

}  // namespace

json::OJson pending_notification_json(const PendingDesktopNotification& n) {
  json::OJson o = json::OJson::object();
  o["title"] = n.title;
  o["body"] = n.body;
  o["due_schedules_count"] = n.due_schedules_count;
  o["low_stock_count"] = n.low_stock_count;
  o["anniversary_count"] = n.anniversary_count;
  return o;
}

// Keeps 256 random bytes per thread, enough for 64 tokens, and refills once fewer than 4 unused
// bytes remain. getrandom is retried on EINTR and after partial reads. On any other error, the
// rest of the batch is filled from std::random_device. Each token is 4 bytes written as 8
// lower-case hex digits.
std::string short_token_8() {
  // Drawn from the OS a batch at a time: opening a random device per token
  // cost a scan more than its inserts.
  thread_local std::array<unsigned char, 256> batch{};
  thread_local std::size_t used = batch.size();
  if (used + 4 > batch.size()) {
    std::size_t filled = 0;
    while (filled < batch.size()) {
      const ssize_t got = getrandom(batch.data() + filled, batch.size() - filled, 0);
      if (got > 0) {
        filled += static_cast<std::size_t>(got);
      } else if (got < 0 && errno != EINTR) {
        break;
      }
    }
    if (filled < batch.size()) {
      std::random_device rd;
      for (std::size_t i = filled; i < batch.size(); ++i)
        batch[i] = static_cast<unsigned char>(rd());
    }
    used = 0;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(8, '0');
  for (std::size_t byte = 0; byte < 4; ++byte) {
    const unsigned b = batch[used + byte];
    out[2 * byte] = kHex[b >> 4];
    out[2 * byte + 1] = kHex[b & 0xfu];
  }
  used += 4;
  return out;
}

Result<std::optional<PendingDesktopNotification>> scan_due_notifications(const AppState& state) {
  // Uses short_token_8; the other overload takes any token source.
  return scan_due_notifications(state, short_token_8);
}

Result<std::optional<PendingDesktopNotification>> scan_due_notifications(
    const AppState& state, const std::function<std::string()>& make_token) {
  // Dedupe keys and anniversaries use the local date, while log rows are stamped with UTC time.
  const util::Date today = util::today_local();
  const util::Date tomorrow = util::add_days(today, 1);
  const std::string today_text = util::format_date(today);
  const std::string now = db::now_iso_utc();

  auto conn = TRY(state.db->acquire());
  // One writer at a time: of two scans running together, only one records
  // (and reports) a given event, and neither fails on the other's rows.
  auto tx = TRY(conn.begin_immediate());
  // All three event lists are read before any row is inserted.
  const auto due = TRY(due_schedule_events(conn, today_text));
  const auto low = TRY(low_stock_events(conn, today_text));
  const auto anniversaries = TRY(anniversary_events(conn, today, tomorrow));

  std::vector<std::string> due_labels, low_labels, anniversary_messages, log_ids;
  // Only events that got a new row add a label and a log id. The first error returns before
  // commit.
  const auto record = [&](const std::vector<Event>& events,
                          std::vector<std::string>& labels) -> Result<void> {
    for (const auto& e : events) {
      auto id = TRY(record_event(conn, e, now, make_token));
      if (!id) continue;
      labels.push_back(e.label);
      log_ids.push_back(std::move(*id));
    }
    return {};
  };
  TRY_VOID(record(due, due_labels));
  TRY_VOID(record(low, low_labels));
  TRY_VOID(record(anniversaries, anniversary_messages));
  TRY_VOID(tx.commit());

  // The transaction has already committed here, whether or not anything was new.
  if (due_labels.empty() && low_labels.empty() && anniversary_messages.empty()) {
    return std::optional<PendingDesktopNotification>();
  }
  // The body holds all anniversary messages, then due schedules, then low stock, joined with "；".
  // For example, 5 due and 1 low gives "待辦護理 (5)：a、b、c；低庫存 (1)：x".
  std::vector<std::string> parts;
  if (!anniversary_messages.empty()) {
    parts.push_back(join(anniversary_messages, anniversary_messages.size(), "、"));
  }
  if (!due_labels.empty()) {
    parts.push_back("待辦護理 (" + std::to_string(due_labels.size()) + ")：" +
                    join(due_labels, kDueLabelsShown, "、"));
  }
  if (!low_labels.empty()) {
    parts.push_back("低庫存 (" + std::to_string(low_labels.size()) + ")：" +
                    join(low_labels, kLowStockLabelsShown, "、"));
  }
  PendingDesktopNotification n;
  n.title = kTitle;
  n.body = join(parts, parts.size(), "；");
  n.due_schedules_count = due_labels.size();
  n.low_stock_count = low_labels.size();
  n.anniversary_count = anniversary_messages.size();
  n.log_ids = std::move(log_ids);
  return std::optional<PendingDesktopNotification>(std::move(n));
}

Result<void> mark_notifications_failed(const AppState& state,
                                       const std::vector<std::string>& log_ids) {
  // An empty list returns without acquiring a connection. A failure on any id returns before
  // commit.
  if (log_ids.empty()) return {};
  auto conn = TRY(state.db->acquire());
  auto tx = TRY(conn.begin_immediate());
  for (const auto& id : log_ids) {
    TRY_VOID(repo::notification_logs::mark_failed(conn, id));
  }
  TRY_VOID(tx.commit());
  return {};
}

}  // namespace tavvik::services::notifications
