// Intake endpoints of the daily health module.

#include <utility>

#include "tavvik/db/helpers.h"
#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"
#include "tavvik/util/text.h"

#include "repo/daily_intakes.h"
#include "routes/daily_health.h"

namespace tavvik::routes::daily_health {

namespace {

constexpr std::size_t kDateLength = 10;
constexpr int kLatestLimit = 100;

bool is_intake_type(std::string_view t) { return t == "food" || t == "water" || t == "supplement"; }

// The members of an intake in reply order, for the single-row builder and
// the list writer.
template <typename Out>
Out& intake_members(Out& o, const DailyIntakeRow& row) {
  return o.add("id", row.id)
      .add("pet_id", row.pet_id)
      .add("recorded_date", row.recorded_date)
      .add("recorded_time", row.recorded_time)
      .add("intake_type", row.intake_type)
      .add("food_id", row.food_id)
      .add("item_name", row.item_name)
      .add("amount_grams", row.amount_grams)
      .add("water_ml", row.water_ml)
      .add("calories_kcal", row.calories_kcal)
      .add("notes", row.notes)
      .add("created_at", row.created_at)
      .add("updated_at", row.updated_at);
}

}  // namespace

json::OJson intake_json(const DailyIntakeRow& row) {
  json::ObjectBuilder out(13);
  return intake_members(out, row).done();
}

CreateIntakeRequest CreateIntakeRequest::from_json(json::Reader& r) {
  CreateIntakeRequest q;
  q.recorded_date = r.opt_string("recorded_date");
  q.recorded_time = r.opt_string("recorded_time");
  q.intake_type = r.req_string("intake_type");
  q.food_id = r.opt_string("food_id");
  q.item_name = r.req_string("item_name");
  q.amount_grams = r.opt_double("amount_grams");
  q.water_ml = r.opt_double("water_ml");
  q.calories_kcal = r.opt_double("calories_kcal");
  q.notes = r.opt_string("notes");
  return q;
}

DateFilterQuery DateFilterQuery::from_query(http::QueryReader& q) {
  DateFilterQuery f;
  f.date = q.opt_string("date");
  return f;
}

// GET /pets/{id}/intakes?date=
// With a non-empty date: that day's live rows (matched as given), latest time
// first, a missing time counting as 00:00. Without: the latest 100 live rows
// over all days. The pet is not looked up. Reply: [DailyIntakeRow].
// Errors: Database.
Result<http::Reply> list_intakes(const AppState& state, http::Path pet_id,
                                 http::Query<DateFilterQuery> query) {
  const auto& date = query.value.date;
  auto conn = TRY(state.db->acquire());
  // Each row goes straight into the reply text as it is read.
  json::ObjectListWriter out;
  const auto write = [&](const DailyIntakeRow& row) { intake_members(out.next(), row); };
  if (date && !date->empty()) {
    TRY_VOID(repo::daily_intakes::for_each_live_for_day(conn, pet_id.value, *date, write));
  } else {
    TRY_VOID(repo::daily_intakes::for_each_latest_live(conn, pet_id.value, kLatestLimit, write));
  }
  return http::Reply::bytes("application/json", out.done());
}

// POST /pets/{id}/intakes
// Body: CreateIntakeRequest. recorded_date is kept (trimmed) when it is 10
// bytes after trimming, else today's UTC date. Amounts, time, food and notes
// are stored as sent; an unknown pet or food fails on the foreign key.
// Reply: 201, the stored DailyIntakeRow.
// Errors: Validation (type, item name), Database.
Result<http::Reply> create_intake(const AppState& state, http::Path pet_id,
                                  http::Body<CreateIntakeRequest> body) {
  const auto& req = body.value;
  if (!is_intake_type(req.intake_type)) {
    return std::unexpected(AppError::validation("無效的攝取類型"));
  }
  const std::string item_name = util::trim_ws(req.item_name);
  if (item_name.empty()) {
    return std::unexpected(AppError::validation("請輸入飲食或飲水品項名稱"));
  }
  const std::string id = db::new_ulid();
  const std::string now = db::now_iso_utc();
  std::string date = util::trim_ws(req.recorded_date.value_or(""));
  if (date.size() != kDateLength) date = util::format_date(util::today_utc());

  auto conn = TRY(state.db->acquire());
  TRY_VOID(repo::daily_intakes::insert(conn, {.id = id,
                                              .pet_id = pet_id.value,
                                              .recorded_date = date,
                                              .recorded_time = req.recorded_time,
                                              .intake_type = req.intake_type,
                                              .food_id = req.food_id,
                                              .item_name = item_name,
                                              .amount_grams = req.amount_grams,
                                              .water_ml = req.water_ml,
                                              .calories_kcal = req.calories_kcal,
                                              .notes = req.notes,
                                              .created_at = now,
                                              .updated_at = now}));
  const DailyIntakeRow stored = TRY(repo::daily_intakes::read_back(conn, id));
  return http::Reply::created(intake_json(stored));
}

// DELETE /intakes/{id}
// Soft delete of a live row, found by id alone. Reply: 204.
// Errors: NotFound (unknown or already deleted), Database.
Result<http::Reply> delete_intake(const AppState& state, http::Path id) {
  auto conn = TRY(state.db->acquire());
  if (!TRY(repo::daily_intakes::soft_delete(conn, id.value, db::now_iso_utc()))) {
    return std::unexpected(AppError::not_found("找不到該飲食紀錄"));
  }
  return http::Reply::no_content();
}

}  // namespace tavvik::routes::daily_health
