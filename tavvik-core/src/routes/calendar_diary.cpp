#include "tavvik/routes/calendar_diary.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/db/helpers.h"
#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"
#include "tavvik/util/text.h"

namespace tavvik::routes::calendar_diary {
namespace {

constexpr const char* kDiaryNotFound = "找不到該相片日記";
constexpr const char* kDiaryEmpty = "請至少上傳一張照片或輸入日記文字";
constexpr const char* kBadMonth = "月份格式須為 YYYY-MM";
constexpr const char* kBadDate = "日期格式須為 YYYY-MM-DD";
constexpr const char* kDefaultDiaryTitle = "成長相片日記";
constexpr std::size_t kDiaryTitleChars = 32;
constexpr int kDiaryListCap = 200;

// ---- calendar ----

struct CalendarEvent {
  std::string id;
  std::string event_date;
  std::string event_type;
  std::string title;
  std::optional<std::string> subtitle;
  std::optional<std::string> pet_id;
  std::optional<std::string> pet_name;
};

json::OJson event_json(const CalendarEvent& e) {
  json::OJson o = json::OJson::object();
  o["id"] = e.id;
  o["event_date"] = e.event_date;
  o["event_type"] = e.event_type;
  o["title"] = e.title;
  o["subtitle"] = json::nullable(e.subtitle);
  o["pet_id"] = json::nullable(e.pet_id);
  o["pet_name"] = json::nullable(e.pet_name);
  return o;
}

bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "YYYY-MM" with a year 0001..9999 and a month 01..12. Sources are read by
// a text range built from it, so a value with LIKE wildcards never reaches SQL.
bool is_valid_month(std::string_view s) {
  if (s.size() != 7 || s[4] != '-' || !all_digits(s.substr(0, 4)) || !all_digits(s.substr(5, 2))) {
    return false;
  }
  const int month = (s[5] - '0') * 10 + (s[6] - '0');
  return s.substr(0, 4) != "0000" && month >= 1 && month <= 12;
}

// The two bytes at `pos` when they exist and form whole UTF-8 characters.
std::optional<std::string> two_chars_at(std::string_view s, std::size_t pos) {
  if (s.size() < pos + 2) return std::nullopt;
  std::string_view part = s.substr(pos, 2);
  if (!util::is_valid_utf8(part)) return std::nullopt;
  return std::string(part);
}

// The anniversary of a stored date in the asked month: the month text and the
// stored day. The year is not compared, so every year shows it; a 29 February
// stays day 29.
std::optional<std::string> anniversary_date(const std::optional<std::string>& stored,
                                            const std::string& month) {
  if (!stored || stored->size() < 10) return std::nullopt;
  auto mm = two_chars_at(*stored, 5);
  if (!mm || *mm != month.substr(5, 2)) return std::nullopt;
  return month + "-" + two_chars_at(*stored, 8).value_or("01");
}

// "TWD 3" for the currencies without minor units, "USD 19.99" otherwise;
// computed on the integer so large amounts keep every digit.
std::string money_text(std::int64_t minor, const std::string& currency) {
  std::int64_t whole = minor / 100;
  const std::int64_t cents = minor % 100;
  if (currency == "TWD" || currency == "JPY" || currency == "KRW") {
    if (cents >= 50) ++whole;
    if (cents <= -50) --whole;
    return currency + " " + std::to_string(whole);
  }
  const std::int64_t abs_cents = cents < 0 ? -cents : cents;
  std::string text = currency + " ";
  if (minor < 0) text += "-";
  text += std::to_string(whole < 0 ? -whole : whole);
  text += abs_cents < 10 ? ".0" : ".";
  text += std::to_string(abs_cents);
  return text;
}

std::optional<std::string> lookup_name(const std::unordered_map<std::string, std::string>& names,
                                       const std::optional<std::string>& pet_id) {
  if (!pet_id) return std::nullopt;
  auto it = names.find(*pet_id);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

// ---- diary ----

std::string diary_title(const std::optional<std::string>& caption) {
  if (caption) {
    std::string trimmed = util::trim_ws(*caption);
    if (!trimmed.empty()) return util::utf8_prefix(trimmed, kDiaryTitleChars);
  }
  return kDefaultDiaryTitle;
}

// A blank or missing day gives nullopt (the caller's default); anything else
// must be a real YYYY-MM-DD date, stored trimmed.
Result<std::optional<std::string>> checked_day(const std::optional<std::string>& sent) {
  if (!sent) return std::nullopt;
  std::string trimmed = util::trim_ws(*sent);
  if (trimmed.empty()) return std::nullopt;
  if (!util::parse_date(trimmed)) return std::unexpected(AppError::validation(kBadDate));
  return std::optional<std::string>(std::move(trimmed));
}

constexpr const char* kDiaryColumns =
    "id, pet_id, recorded_at, caption, photo_urls, tags, created_at, updated_at";

json::OJson diary_json(const db::Statement& row) {
  json::OJson o = json::OJson::object();
  o["id"] = row.text("id");
  auto pet_id = row.opt_text("pet_id");
  o["pet_id"] = json::nullable(pet_id);
  o["entry_date"] = row.text("recorded_at");
  auto caption = row.opt_text("caption");
  o["caption"] = json::nullable(caption);
  o["photo_urls"] = json::string_list_json(json::string_list_from_text(row.text("photo_urls")));
  o["tags"] = json::string_list_json(json::string_list_from_text(row.text("tags")));
  o["created_at"] = row.text("created_at");
  o["updated_at"] = row.text("updated_at");
  return o;
}

Result<json::OJson> read_diary_by_id(db::Connection& conn, const std::string& id) {
  auto st = TRY(conn.prepare(std::string("SELECT ") + kDiaryColumns +
                             " FROM photo_diary_entries WHERE id = ?1"));
  st.bind(1, id);
  if (!TRY(st.step())) {
    return std::unexpected(AppError(DbError{0, 0, "diary entry missing after write: " + id}));
  }
  return diary_json(st);
}

}  // namespace

CalendarQuery CalendarQuery::from_query(http::QueryReader& q) {
  CalendarQuery out;
  out.month = q.opt_string("month");
  out.pet_id = q.opt_string("pet_id");
  return out;
}

DiaryQuery DiaryQuery::from_query(http::QueryReader& q) {
  DiaryQuery out;
  out.pet_id = q.opt_string("pet_id");
  out.q = q.opt_string("q");
  return out;
}

CreateDiaryRequest CreateDiaryRequest::from_json(json::Reader& r) {
  CreateDiaryRequest out;
  out.pet_id = r.opt_string("pet_id");
  out.entry_date = r.opt_string("entry_date");
  out.caption = r.opt_string("caption");
  auto urls = r.field_string_list("photo_urls");
  if (urls.absent()) {
    r.fail("missing field `photo_urls`");
  } else if (urls.is_null()) {
    r.fail("photo_urls: invalid type: null, expected a sequence");
  } else {
    out.photo_urls = std::move(urls.value);
  }
  out.tags = r.opt_string_list("tags");
  return out;
}

UpdateDiaryRequest UpdateDiaryRequest::from_json(json::Reader& r) {
  UpdateDiaryRequest out;
  out.pet_id = r.field_string("pet_id");
  out.entry_date = r.opt_string("entry_date");
  out.caption = r.field_string("caption");
  out.photo_urls = r.opt_string_list("photo_urls");
  out.tags = r.opt_string_list("tags");
  return out;
}

// GET /calendar?month=YYYY-MM&pet_id=
// month: absent or empty -> the current UTC month; any other value must be a
// real YYYY-MM. pet_id: empty -> no filter; otherwise that pet's rows only
// (household rows drop out).
// Reply: [CalendarEventDto {id, event_date, event_type, title, subtitle,
// pet_id, pet_name}] sorted by event_date, then event_type (stable).
// Errors: Validation (bad month), Database.
Result<http::Reply> get_calendar_events(const AppState& state, http::Query<CalendarQuery> query) {
  std::string month;
  if (query.value.month && !util::is_blank(*query.value.month)) {
    month = util::trim_ws(*query.value.month);
    if (!is_valid_month(month)) return std::unexpected(AppError::validation(kBadMonth));
  } else {
    month = util::format_date(util::today_utc()).substr(0, 7);
  }
  std::optional<std::string> pet_filter;
  if (query.value.pet_id && !query.value.pet_id->empty()) pet_filter = query.value.pet_id;

  // Every text that begins with "YYYY-MM-": the month's dates.
  const std::string from = month + "-";
  const std::string until = month + ".";

  std::vector<CalendarEvent> events;
  std::unordered_map<std::string, std::string> pet_names;

  auto conn = TRY(state.db->acquire());
  // One snapshot, so the six sources agree with each other.
  auto tx = TRY(conn.begin_deferred());
  {
    auto st = TRY(conn.prepare(
        "SELECT id, name, birth_date, adoption_date FROM pets WHERE deleted_at IS NULL"));
    while (TRY(st.step())) {
      const std::string id = st.text("id");
      const std::string name = st.text("name");
      pet_names.emplace(id, name);
      if (pet_filter && *pet_filter != id) continue;
      const auto birth = st.opt_text("birth_date");
      if (auto day = anniversary_date(birth, month)) {
        events.push_back({"bday-" + id + "-" + month, *day, "birthday", "🎂 " + name + " 生日紀念日",
                          "出生於 " + *birth, id, name});
      }
      const auto adoption = st.opt_text("adoption_date");
      if (auto day = anniversary_date(adoption, month)) {
        events.push_back({"adopt-" + id + "-" + month, *day, "birthday",
                          "🏠 " + name + " 領養／到家紀念日", "到家於 " + *adoption, id, name});
      }
    }
  }
  {
    auto st =
        TRY(conn.prepare("SELECT id, pet_id, recorded_at, title, clinic_name FROM health_records "
                         "WHERE deleted_at IS NULL AND recorded_at >= ?1 AND recorded_at < ?2 "
                         "AND (?3 IS NULL OR pet_id = ?3)"));
    st.bind_all(from, until, pet_filter);
    while (TRY(st.step())) {
      auto pet_id = st.opt_text("pet_id");
      events.push_back({st.text("id"), st.text("recorded_at"), "health", st.text("title"),
                        st.opt_text("clinic_name"), pet_id, lookup_name(pet_names, pet_id)});
    }
  }
  {
    // A soft-deleted pet's tasks are no longer due; household tasks stay.
    auto st = TRY(conn.prepare(
        "SELECT cs.id, cs.pet_id, cs.next_due_date, cs.title, cs.is_one_time "
        "FROM care_schedules cs "
        "WHERE cs.deleted_at IS NULL AND cs.next_due_date >= ?1 AND cs.next_due_date < ?2 "
        "AND (?3 IS NULL OR cs.pet_id = ?3) "
        "AND NOT EXISTS (SELECT 1 FROM pets p WHERE p.id = cs.pet_id AND p.deleted_at IS NOT "
        "NULL)"));
    st.bind_all(from, until, pet_filter);
    while (TRY(st.step())) {
      auto pet_id = st.opt_text("pet_id");
      std::string subtitle = st.integer("is_one_time") != 0 ? "一次性預約 / 回診" : "護理排程到期";
      events.push_back({st.text("id"), st.text("next_due_date"), "schedule", st.text("title"),
                        std::move(subtitle), pet_id, lookup_name(pet_names, pet_id)});
    }
  }
  {
    auto st = TRY(
        conn.prepare("SELECT id, pet_id, recorded_date, title, severity FROM vital_symptom_logs "
                     "WHERE deleted_at IS NULL AND recorded_date >= ?1 AND recorded_date < ?2 "
                     "AND (?3 IS NULL OR pet_id = ?3)"));
    st.bind_all(from, until, pet_filter);
    while (TRY(st.step())) {
      auto pet_id = st.opt_text("pet_id");
      std::optional<std::string> subtitle;
      if (auto severity = st.opt_integer("severity")) {
        subtitle = "嚴重度 " + std::to_string(*severity) + "/3";
      }
      events.push_back({st.text("id"), st.text("recorded_date"), "symptom", st.text("title"),
                        std::move(subtitle), pet_id, lookup_name(pet_names, pet_id)});
    }
  }
  {
    auto st =
        TRY(conn.prepare("SELECT id, pet_id, recorded_at, title, caption FROM photo_diary_entries "
                         "WHERE deleted_at IS NULL AND recorded_at >= ?1 AND recorded_at < ?2 "
                         "AND (?3 IS NULL OR pet_id = ?3)"));
    st.bind_all(from, until, pet_filter);
    while (TRY(st.step())) {
      auto pet_id = st.opt_text("pet_id");
      auto caption = st.opt_text("caption");
      std::string stored_title = st.text("title");
      std::string title = caption && !util::is_blank(*caption) ? *caption
                          : !util::is_blank(stored_title)      ? stored_title
                                                               : std::string("相片日記");
      events.push_back({st.text("id"), st.text("recorded_at"), "diary", std::move(title),
                        std::string(kDefaultDiaryTitle), pet_id, lookup_name(pet_names, pet_id)});
    }
  }
  {
    auto st = TRY(conn.prepare(
        "SELECT id, pet_id, expense_date, item_name, net_amount_minor, currency FROM expenses "
        "WHERE deleted_at IS NULL AND expense_date >= ?1 AND expense_date < ?2 "
        "AND (?3 IS NULL OR pet_id = ?3)"));
    st.bind_all(from, until, pet_filter);
    while (TRY(st.step())) {
      auto pet_id = st.opt_text("pet_id");
      events.push_back({st.text("id"), st.text("expense_date"), "expense", st.text("item_name"),
                        money_text(st.integer("net_amount_minor"), st.text("currency")), pet_id,
                        lookup_name(pet_names, pet_id)});
    }
  }
  TRY_VOID(tx.commit());

  std::stable_sort(events.begin(), events.end(),
                   [](const CalendarEvent& a, const CalendarEvent& b) {
                     if (a.event_date != b.event_date) return a.event_date < b.event_date;
                     return a.event_type < b.event_type;
                   });
  json::OJson out = json::OJson::array();
  for (const auto& e : events) out.push_back(event_json(e));
  return http::Reply::ok(out);
}

// GET /diary?pet_id=&q=
// pet_id: empty -> every entry; otherwise that pet's entries (household ones
// drop out). q: trimmed and lower-cased; matches a part of the caption or of
// any tag. Both filters run in SQL before the cap of the newest 200 entries.
// Reply: [PhotoDiaryDto {id, pet_id, entry_date, caption, photo_urls, tags,
// created_at, updated_at}], newest day first, then newest created first.
// Errors: Database.
Result<http::Reply> list_diary_entries(const AppState& state, http::Query<DiaryQuery> query) {
  std::optional<std::string> pet_filter;
  if (query.value.pet_id && !query.value.pet_id->empty()) pet_filter = query.value.pet_id;
  std::optional<std::string> needle;
  if (query.value.q) {
    std::string q = util::to_lower_unicode(util::trim_ws(*query.value.q));
    if (!q.empty()) needle = std::move(q);
  }

  auto conn = TRY(state.db->acquire());
  // Tags that are not a JSON list of texts read as no tags, as in the reply.
  auto st = TRY(conn.prepare(
      std::string("SELECT ") + kDiaryColumns +
      " FROM photo_diary_entries d WHERE d.deleted_at IS NULL AND (?1 IS NULL OR d.pet_id = ?1) "
      "AND (?2 IS NULL OR instr(unicode_lower(d.caption), ?2) > 0 OR EXISTS ("
      "SELECT 1 FROM json_each(CASE WHEN json_valid(d.tags) THEN "
      "CASE WHEN json_type(d.tags) = 'array' THEN d.tags END END) t "
      "WHERE t.type = 'text' AND instr(unicode_lower(t.value), ?2) > 0)) "
      "ORDER BY d.recorded_at DESC, d.created_at DESC LIMIT ?3"));
  st.bind_all(pet_filter, needle, kDiaryListCap);
  json::OJson out = json::OJson::array();
  while (TRY(st.step())) out.push_back(diary_json(st));
  return http::Reply::ok(out);
}

// POST /diary {pet_id?, entry_date?, caption?, photo_urls (required), tags?}
// entry_date: blank or absent -> today (UTC); otherwise a real YYYY-MM-DD.
// The title is derived from the caption. Reply: 201 PhotoDiaryDto.
// Errors: Validation (no photo and no caption, bad date), Database (also an
// unknown pet_id).
Result<http::Reply> create_diary_entry(const AppState& state, http::Body<CreateDiaryRequest> body) {
  const CreateDiaryRequest& req = body.value;
  if (req.photo_urls.empty() && (!req.caption || util::is_blank(*req.caption))) {
    return std::unexpected(AppError::validation(kDiaryEmpty));
  }
  auto day = TRY(checked_day(req.entry_date));
  const std::string recorded_at = day ? *day : util::format_date(util::today_utc());

  const std::string id = db::new_ulid();
  const std::string now = db::now_iso_utc();
  auto conn = TRY(state.db->acquire());
  TRY(conn.execute(
      "INSERT INTO photo_diary_entries (id, pet_id, recorded_at, title, caption, photo_urls, tags, "
      "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      id, req.pet_id, recorded_at, diary_title(req.caption), req.caption,
      json::string_list_to_text(req.photo_urls),
      json::string_list_to_text(req.tags.value_or(std::vector<std::string>{})), now, now));
  return http::Reply::created(TRY(read_diary_by_id(conn, id)));
}

// PATCH /diary/{id} {pet_id?, entry_date?, caption?, photo_urls?, tags?}
// pet_id and caption: null clears. entry_date, photo_urls, tags: absent or
// null keep; a blank entry_date keeps the day, any other must be a real date.
// The title is re-derived from the merged caption. Reply: 200 PhotoDiaryDto.
// Errors: Validation (bad date), NotFound (no live entry), Database.
Result<http::Reply> update_diary_entry(const AppState& state, http::Path id,
                                       http::Body<UpdateDiaryRequest> body) {
  const UpdateDiaryRequest& req = body.value;
  auto day = TRY(checked_day(req.entry_date));

  auto conn = TRY(state.db->acquire());
  auto tx = TRY(conn.begin_immediate());
  std::optional<std::string> pet_id;
  std::string recorded_at;
  std::optional<std::string> caption;
  std::string photo_urls;
  std::string tags;
  {
    auto st = TRY(conn.prepare(std::string("SELECT ") + kDiaryColumns +
                               " FROM photo_diary_entries WHERE id = ?1 AND deleted_at IS NULL"));
    st.bind(1, id.value);
    if (!TRY(st.step())) return std::unexpected(AppError::not_found(kDiaryNotFound));
    pet_id = req.pet_id.absent() ? st.opt_text("pet_id") : req.pet_id.as_optional();
    recorded_at = day ? *day : st.text("recorded_at");
    caption = req.caption.absent() ? st.opt_text("caption") : req.caption.as_optional();
    photo_urls =
        req.photo_urls ? json::string_list_to_text(*req.photo_urls) : st.text("photo_urls");
    tags = req.tags ? json::string_list_to_text(*req.tags) : st.text("tags");
  }
  TRY(conn.execute(
      "UPDATE photo_diary_entries SET pet_id = ?1, recorded_at = ?2, title = ?3, caption = ?4, "
      "photo_urls = ?5, tags = ?6, updated_at = ?7 WHERE id = ?8 AND deleted_at IS NULL",
      pet_id, recorded_at, diary_title(caption), caption, photo_urls, tags, db::now_iso_utc(),
      id.value));
  auto entry = TRY(read_diary_by_id(conn, id.value));
  TRY_VOID(tx.commit());
  return http::Reply::ok(entry);
}

// DELETE /diary/{id}: soft delete (the row stays as a tombstone for LAN sync;
// photo files are kept). Reply: 204. Errors: NotFound (no live entry), Database.
Result<http::Reply> delete_diary_entry(const AppState& state, http::Path id) {
  auto conn = TRY(state.db->acquire());
  const std::string now = db::now_iso_utc();
  auto changed =
      TRY(conn.execute("UPDATE photo_diary_entries SET deleted_at = ?1, updated_at = ?1 "
                       "WHERE id = ?2 AND deleted_at IS NULL",
                       now, id.value));
  if (changed == 0) return std::unexpected(AppError::not_found(kDiaryNotFound));
  return http::Reply::no_content();
}

}  // namespace tavvik::routes::calendar_diary
