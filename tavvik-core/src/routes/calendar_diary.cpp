#include "routes/calendar_diary.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavvik/db/helpers.h"
#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"
#include "tavvik/util/text.h"

#include "repo/calendar.h"
#include "repo/photo_diary.h"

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

// What the calendar sorts its events by.
struct EventKey {
  std::string date;
  std::string_view type;
};

// The members of an event in reply order.
void event_members(json::ObjectListWriter& o, std::string_view id, std::string_view date,
                   std::string_view type, std::string_view title,
                   const std::optional<std::string_view>& subtitle,
                   const std::optional<std::string_view>& pet_id,
                   const std::optional<std::string_view>& pet_name) {
  o.add("id", id)
      .add("event_date", date)
      .add("event_type", type)
      .add("title", title)
      .add("subtitle", subtitle)
      .add("pet_id", pet_id)
      .add("pet_name", pet_name);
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

// The anniversary of a stored date in the asked (valid) month, on the day
// the dashboard counts down to and the reminders fire: a 29 February falls on
// 1 March in a year that lacks it. The stored year is not compared, so every
// year shows it.
std::optional<std::string> anniversary_date(const std::optional<std::string>& stored,
                                            const std::string& month) {
  if (!stored) return std::nullopt;
  const auto date = util::read_yearly_date(*stored);
  if (!date) return std::nullopt;
  const util::Date day = util::anniversary_in(*date, std::stoi(month.substr(0, 4)));
  if (day.month != std::stoi(month.substr(5, 2))) return std::nullopt;
  return util::format_date(day);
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

using repo::calendar::Source;
using repo::photo_diary::DiaryEntryRow;

// The API form of an entry: the stored day is `entry_date`, the lists are
// read from their JSON text and the derived title is left out.
json::OJson diary_json(const DiaryEntryRow& d) {
  return json::ObjectBuilder(8)
      .add("id", d.id)
      .add("pet_id", json::nullable(d.pet_id))
      .add("entry_date", d.recorded_at)
      .add("caption", json::nullable(d.caption))
      .add("photo_urls", json::string_list_json(json::string_list_from_text(d.photo_urls)))
      .add("tags", json::string_list_json(json::string_list_from_text(d.tags)))
      .add("created_at", d.created_at)
      .add("updated_at", d.updated_at)
      .done();
}

// A list column as the reply writes it: the text as stored when it is
// already what reading and writing it again gives (a compact list of texts
// that need no escaping, as the API stores them), otherwise read and written
// again.
void append_string_list(std::string& out, std::string_view stored) {
  if (stored_list_is_canonical(stored)) {
    out += stored;
  } else {
    out += json::dump(json::string_list_json(json::string_list_from_text(stored)));
  }
}

void append_nullable(std::string& out, const std::optional<std::string_view>& v) {
  if (v) {
    json::append_string(out, *v);
  } else {
    out += "null";
  }
}

// One entry of the list, as diary_json writes it.
void append_diary_entry(std::string& out, const repo::photo_diary::DiaryEntryView& d) {
  out += R"({"id":)";
  json::append_string(out, d.id);
  out += R"(,"pet_id":)";
  append_nullable(out, d.pet_id);
  out += R"(,"entry_date":)";
  json::append_string(out, d.recorded_at);
  out += R"(,"caption":)";
  append_nullable(out, d.caption);
  out += R"(,"photo_urls":)";
  append_string_list(out, d.photo_urls);
  out += R"(,"tags":)";
  append_string_list(out, d.tags);
  out += R"(,"created_at":)";
  json::append_string(out, d.created_at);
  out += R"(,"updated_at":)";
  json::append_string(out, d.updated_at);
  out += '}';
}

}  // namespace

bool stored_list_is_canonical(std::string_view text) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
  if (text.size() == 2) return true;
  // `"…"` members joined by `,`, with nothing inside a member that a
  // writer would escape or replace.
  std::size_t i = 1;
  const std::size_t end = text.size() - 1;
  while (true) {
    if (text[i] != '"') return false;
    const std::size_t from = ++i;
    while (i < end && text[i] != '"') {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x20 || c == '\\') return false;
      ++i;
    }
    if (i >= end) return false;
    if (!util::is_valid_utf8(text.substr(from, i - from))) return false;
    ++i;  // the closing quote
    if (i == end) return true;
    if (text[i] != ',') return false;
    if (++i >= end) return false;
  }
}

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
  const repo::calendar::MonthRange range{month + "-", month + ".", pet_filter};

  // Each event is written as it is made; only its sort key is kept, and the
  // written objects are put in order at the end.
  json::ObjectListWriter out;
  std::vector<EventKey> keys;
  std::vector<std::pair<std::string, std::string>> pet_names;  // a handful of pets

  auto conn = TRY(state.db->acquire());
  // One snapshot, so the six sources agree with each other.
  auto tx = TRY(conn.begin_deferred());
  for (const auto& pet : TRY(repo::calendar::live_pets(conn))) {
    pet_names.emplace_back(pet.id, pet.name);
    if (pet_filter && *pet_filter != pet.id) continue;
    if (auto day = anniversary_date(pet.birth_date, month)) {
      keys.push_back({*day, "birthday"});
      event_members(out.next(), "bday-" + pet.id + "-" + month, *day, "birthday",
                    "🎂 " + pet.name + " 生日紀念日", "出生於 " + *pet.birth_date, pet.id, pet.name);
    }
    if (auto day = anniversary_date(pet.adoption_date, month)) {
      keys.push_back({*day, "birthday"});
      event_members(out.next(), "adopt-" + pet.id + "-" + month, *day, "birthday",
                    "🏠 " + pet.name + " 領養／到家紀念日", "到家於 " + *pet.adoption_date, pet.id,
                    pet.name);
    }
  }
  const auto name_of = [&](std::optional<std::string_view> pet_id) {
    std::optional<std::string_view> name;
    if (!pet_id) return name;
    for (const auto& [id, pet_name] : pet_names) {
      if (id == *pet_id) return std::optional<std::string_view>(pet_name);
    }
    return name;
  };
  const auto add = [&](const repo::calendar::DatedView& row, std::string_view type,
                       std::string_view title, std::optional<std::string_view> subtitle) {
    keys.push_back({std::string(row.date), type});
    event_members(out.next(), row.id, row.date, type, title, subtitle, row.pet_id,
                  name_of(row.pet_id));
  };
  using repo::calendar::DatedView;
  TRY_VOID(repo::calendar::for_each_dated(
      conn, Source::HealthRecords, range,
      [&](const DatedView& row) { add(row, "health", row.title, row.detail_text); }));
  TRY_VOID(
      repo::calendar::for_each_dated(conn, Source::CareSchedules, range, [&](const DatedView& row) {
        add(row, "schedule", row.title,
            row.detail_number.value_or(0) != 0 ? "一次性預約 / 回診" : "護理排程到期");
      }));
  TRY_VOID(repo::calendar::for_each_dated(conn, Source::Symptoms, range, [&](const DatedView& row) {
    std::optional<std::string> subtitle;
    if (row.detail_number) subtitle = "嚴重度 " + std::to_string(*row.detail_number) + "/3";
    add(row, "symptom", row.title, subtitle);
  }));
  TRY_VOID(
      repo::calendar::for_each_dated(conn, Source::DiaryEntries, range, [&](const DatedView& row) {
        const auto& caption = row.detail_text;
        const std::string_view title = caption && !util::is_blank(*caption) ? *caption
                                       : !util::is_blank(row.title)         ? row.title
                                                                            : "相片日記";
        add(row, "diary", title, kDefaultDiaryTitle);
      }));
  TRY_VOID(repo::calendar::for_each_dated(conn, Source::Expenses, range, [&](const DatedView& row) {
    add(row, "expense", row.title,
        money_text(row.detail_number.value_or(0), std::string(row.currency.value_or(""))));
  }));
  TRY_VOID(tx.commit());

  // By day, then type; events that tie keep the order they were made in.
  std::vector<std::size_t> order(keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const EventKey& x = keys[a];
    const EventKey& y = keys[b];
    if (x.date != y.date) return x.date < y.date;
    return x.type < y.type;
  });
  return http::Reply::bytes("application/json", out.done(order));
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
  // Each row is written straight into the reply text as it is read.
  std::string out = "[";
  TRY_VOID(repo::photo_diary::for_each_search_hit(conn, pet_filter, needle, kDiaryListCap,
                                                  [&](const repo::photo_diary::DiaryEntryView& d) {
                                                    if (out.size() > 1) out += ',';
                                                    append_diary_entry(out, d);
                                                  }));
  out += ']';
  return http::Reply::bytes("application/json", std::move(out));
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
  TRY_VOID(repo::photo_diary::insert(
      conn, {.id = id,
             .pet_id = req.pet_id,
             .recorded_at = recorded_at,
             .title = diary_title(req.caption),
             .caption = req.caption,
             .photo_urls = json::string_list_to_text(req.photo_urls),
             .tags = json::string_list_to_text(req.tags.value_or(std::vector<std::string>{})),
             .created_at = now,
             .updated_at = now}));
  const DiaryEntryRow stored = TRY(repo::photo_diary::read_back(conn, id));
  return http::Reply::created(diary_json(stored));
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
  auto found = TRY(repo::photo_diary::find_live(conn, id.value));
  if (!found) return std::unexpected(AppError::not_found(kDiaryNotFound));
  DiaryEntryRow entry = std::move(*found);
  req.pet_id.apply_to(entry.pet_id);
  if (day) entry.recorded_at = *day;
  req.caption.apply_to(entry.caption);
  if (req.photo_urls) entry.photo_urls = json::string_list_to_text(*req.photo_urls);
  if (req.tags) entry.tags = json::string_list_to_text(*req.tags);
  entry.title = diary_title(entry.caption);
  entry.updated_at = db::now_iso_utc();
  TRY_VOID(repo::photo_diary::update_live(conn, entry));
  const DiaryEntryRow stored = TRY(repo::photo_diary::read_back(conn, id.value));
  TRY_VOID(tx.commit());
  return http::Reply::ok(diary_json(stored));
}

// DELETE /diary/{id}: soft delete (the row stays as a tombstone for LAN sync;
// photo files are kept). Reply: 204. Errors: NotFound (no live entry), Database.
Result<http::Reply> delete_diary_entry(const AppState& state, http::Path id) {
  auto conn = TRY(state.db->acquire());
  const std::string now = db::now_iso_utc();
  if (!TRY(repo::photo_diary::soft_delete(conn, id.value, now))) {
    return std::unexpected(AppError::not_found(kDiaryNotFound));
  }
  return http::Reply::no_content();
}

}  // namespace tavvik::routes::calendar_diary
