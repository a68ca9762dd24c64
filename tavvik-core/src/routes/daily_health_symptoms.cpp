// Vital and symptom endpoints of the daily health module.

#include "tavvik/db/helpers.h"
#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"
#include "tavvik/util/text.h"

#include "routes/daily_health_logs.h"
#include "routes/health.h"

namespace tavvik::routes::daily_health {

namespace {

namespace symptoms = repo::vital_symptoms;

constexpr std::size_t kDateLength = 10;
constexpr int kListLimit = 100;
constexpr const char* kSymptomNotFound = "找不到該症狀紀錄";

}  // namespace

Result<void> validate_log_kind(std::string_view k) {
  if (k == "symptom" || k == "stool" || k == "urine" || k == "temperature" || k == "custom") {
    return {};
  }
  return std::unexpected(AppError::validation("無效的生理/症狀類型"));
}

json::OJson symptom_json(const symptoms::VitalSymptomJoinedRow& row) {
  using json::nullable;
  return json::ObjectBuilder(14)
      .add("id", row.id)
      .add("pet_id", row.pet_id)
      .add("recorded_date", row.recorded_date)
      .add("recorded_time", nullable(row.recorded_time))
      .add("log_kind", row.log_kind)
      .add("title", row.title)
      .add("severity", nullable(row.severity))
      .add("numeric_value", nullable(row.numeric_value))
      .add("unit", nullable(row.unit))
      .add("linked_intake_id", nullable(row.linked_intake_id))
      .add("linked_intake_name", nullable(row.linked_intake_name))
      .add("attachment_urls",
           json::string_list_json(health::parse_attachment_urls(row.attachment_urls)))
      .add("notes", nullable(row.notes))
      .add("created_at", row.created_at)
      .done();
}

CreateSymptomRequest CreateSymptomRequest::from_json(json::Reader& r) {
  CreateSymptomRequest q;
  q.recorded_date = r.opt_string("recorded_date");
  q.recorded_time = r.opt_string("recorded_time");
  q.log_kind = r.req_string("log_kind");
  q.title = r.req_string("title");
  q.severity = r.opt_int("severity");
  q.numeric_value = r.opt_double("numeric_value");
  q.unit = r.opt_string("unit");
  q.linked_intake_id = r.opt_string("linked_intake_id");
  q.attachment_urls = r.opt_string_list("attachment_urls");
  q.notes = r.opt_string("notes");
  return q;
}

// GET /pets/{id}/symptoms
// The pet's latest 100 live entries over all dates: latest day, then latest
// time (none = 00:00), then latest created. The pet is not looked up.
// Reply: [VitalSymptomDto]. Errors: Database.
Result<http::Reply> list_symptoms(const AppState& state, http::Path pet_id) {
  auto conn = TRY(state.db->acquire());
  const auto rows = TRY(symptoms::latest_live_for_pet(conn, pet_id.value, kListLimit));
  json::OJson out = json::OJson::array();
  for (const auto& row : rows) out.push_back(symptom_json(row));
  return http::Reply::ok(out);
}

// POST /pets/{id}/symptoms
// Body: CreateSymptomRequest. recorded_date is kept (trimmed) when it is 10
// bytes after trimming, else today's UTC date; the title is trimmed; the rest
// is stored as sent. Severity outside 1..5, an unknown pet or an unknown
// linked intake fail on the table's constraints.
// Reply: 201, the stored VitalSymptomDto.
// Errors: Validation (kind, title), Database.
Result<http::Reply> create_symptom(const AppState& state, http::Path pet_id,
                                   http::Body<CreateSymptomRequest> body) {
  auto& req = body.value;
  TRY_VOID(validate_log_kind(req.log_kind));
  std::string title = util::trim_ws(req.title);
  if (title.empty()) return std::unexpected(AppError::validation("請輸入指標或症狀名稱"));

  symptoms::VitalSymptomRow row;
  row.id = db::new_ulid();
  row.created_at = db::now_iso_utc();
  row.pet_id = pet_id.value;
  row.recorded_date = util::trim_ws(req.recorded_date.value_or(""));
  if (row.recorded_date.size() != kDateLength) {
    row.recorded_date = util::format_date(util::today_utc());
  }
  row.recorded_time = std::move(req.recorded_time);
  row.log_kind = std::move(req.log_kind);
  row.title = std::move(title);
  row.severity = req.severity;
  row.numeric_value = req.numeric_value;
  row.unit = std::move(req.unit);
  row.linked_intake_id = std::move(req.linked_intake_id);
  row.attachment_urls =
      json::string_list_to_text(req.attachment_urls.value_or(std::vector<std::string>{}));
  row.notes = std::move(req.notes);

  auto conn = TRY(state.db->acquire());
  TRY_VOID(symptoms::insert(conn, row));
  return http::Reply::created(symptom_json(TRY(symptoms::read_back(conn, row.id))));
}

// DELETE /symptoms/{id}
// Soft delete of a live entry, found by id alone. Reply: 204.
// Errors: NotFound (unknown or already deleted), Database.
Result<http::Reply> delete_symptom(const AppState& state, http::Path id) {
  auto conn = TRY(state.db->acquire());
  if (!TRY(symptoms::soft_delete(conn, id.value, db::now_iso_utc()))) {
    return std::unexpected(AppError::not_found(kSymptomNotFound));
  }
  return http::Reply::no_content();
}

}  // namespace tavvik::routes::daily_health
