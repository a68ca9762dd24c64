// Lab result endpoints of the daily health module.

#include "tavvik/db/helpers.h"
#include "tavvik/util/text.h"

#include "routes/daily_health_logs.h"

namespace tavvik::routes::daily_health {

namespace {

namespace labs = repo::lab_results;

constexpr const char* kLabNotFound = "找不到該血檢數值紀錄";

// A blank text in a PATCH keeps the stored value.
void replace_unless_blank(std::string& stored, const std::optional<std::string>& sent,
                          bool upper = false) {
  if (!sent) return;
  std::string v = util::trim_ws(*sent);
  if (upper) v = util::to_upper_ascii(v);
  if (!v.empty()) stored = std::move(v);
}

}  // namespace

json::OJson lab_result_json(const labs::LabResultRow& r) {
  using json::nullable;
  return json::ObjectBuilder(14)
      .add("id", r.id)
      .add("pet_id", r.pet_id)
      .add("health_record_id", nullable(r.health_record_id))
      .add("recorded_at", r.recorded_at)
      .add("metric_code", r.metric_code)
      .add("metric_name", r.metric_name)
      .add("value", r.value)
      .add("unit", r.unit)
      .add("ref_low", nullable(r.ref_low))
      .add("ref_high", nullable(r.ref_high))
      .add("clinic_name", nullable(r.clinic_name))
      .add("notes", nullable(r.notes))
      .add("created_at", r.created_at)
      .add("updated_at", r.updated_at)
      .done();
}

CreateLabResultRequest CreateLabResultRequest::from_json(json::Reader& r) {
  CreateLabResultRequest q;
  q.health_record_id = r.opt_string("health_record_id");
  q.recorded_at = r.req_string("recorded_at");
  q.metric_code = r.req_string("metric_code");
  q.metric_name = r.req_string("metric_name");
  q.value = r.req_double("value");
  q.unit = r.req_string("unit");
  q.ref_low = r.opt_double("ref_low");
  q.ref_high = r.opt_double("ref_high");
  q.clinic_name = r.opt_string("clinic_name");
  q.notes = r.opt_string("notes");
  return q;
}

UpdateLabResultRequest UpdateLabResultRequest::from_json(json::Reader& r) {
  UpdateLabResultRequest q;
  q.recorded_at = r.opt_string("recorded_at");
  q.metric_code = r.opt_string("metric_code");
  q.metric_name = r.opt_string("metric_name");
  q.value = r.opt_double("value");
  q.unit = r.opt_string("unit");
  q.ref_low = r.field_double("ref_low");
  q.ref_high = r.field_double("ref_high");
  q.clinic_name = r.field_string("clinic_name");
  q.notes = r.field_string("notes");
  return q;
}

// GET /pets/{id}/lab-results
// The pet's live results, oldest day first, creation order within a day.
// The pet is not looked up. Reply: [LabResultRow]. Errors: Database.
Result<http::Reply> list_lab_results(const AppState& state, http::Path pet_id) {
  auto conn = TRY(state.db->acquire());
  json::OJson out = json::OJson::array();
  for (const auto& r : TRY(labs::list_live_for_pet(conn, pet_id.value))) {
    out.push_back(lab_result_json(r));
  }
  return http::Reply::ok(out);
}

// POST /pets/{id}/lab-results
// Body: CreateLabResultRequest. The code is trimmed and upper-cased (ASCII),
// name, unit and date are trimmed; the rest is stored as sent. An unknown pet
// or health record fails on the foreign key.
// Reply: 201, the stored LabResultRow.
// Errors: Validation (blank code or name), Database.
Result<http::Reply> create_lab_result(const AppState& state, http::Path pet_id,
                                      http::Body<CreateLabResultRequest> body) {
  auto& req = body.value;
  labs::LabResultRow row;
  row.metric_code = util::to_upper_ascii(util::trim_ws(req.metric_code));
  row.metric_name = util::trim_ws(req.metric_name);
  if (row.metric_code.empty() || row.metric_name.empty()) {
    return std::unexpected(AppError::validation("請填寫檢驗項目代碼與名稱"));
  }
  row.id = db::new_ulid();
  row.created_at = db::now_iso_utc();
  row.updated_at = row.created_at;
  row.pet_id = pet_id.value;
  row.health_record_id = std::move(req.health_record_id);
  row.recorded_at = util::trim_ws(req.recorded_at);
  row.value = req.value;
  row.unit = util::trim_ws(req.unit);
  row.ref_low = req.ref_low;
  row.ref_high = req.ref_high;
  row.clinic_name = std::move(req.clinic_name);
  row.notes = std::move(req.notes);

  auto conn = TRY(state.db->acquire());
  TRY_VOID(labs::insert(conn, row));
  return http::Reply::created(lab_result_json(TRY(labs::read_back(conn, row.id))));
}

// PATCH /lab-results/{id}
// Body: UpdateLabResultRequest. Absent or null keeps recorded_at, value and
// (also when blank) code, name and unit; null clears ref_low, ref_high,
// clinic_name and notes, which are otherwise replaced verbatim.
// Reply: the stored LabResultRow. Errors: NotFound (no live row), Database.
Result<http::Reply> update_lab_result(const AppState& state, http::Path id,
                                      http::Body<UpdateLabResultRequest> body) {
  const auto& req = body.value;
  auto conn = TRY(state.db->acquire());
  auto found = TRY(labs::find_live(conn, id.value));
  if (!found) return std::unexpected(AppError::not_found(kLabNotFound));
  auto row = std::move(*found);

  if (req.recorded_at) row.recorded_at = util::trim_ws(*req.recorded_at);
  replace_unless_blank(row.metric_code, req.metric_code, /*upper=*/true);
  replace_unless_blank(row.metric_name, req.metric_name);
  if (req.value) row.value = *req.value;
  replace_unless_blank(row.unit, req.unit);
  req.ref_low.apply_to(row.ref_low);
  req.ref_high.apply_to(row.ref_high);
  req.clinic_name.apply_to(row.clinic_name);
  req.notes.apply_to(row.notes);
  row.updated_at = db::now_iso_utc();

  TRY_VOID(labs::update(conn, row));
  return http::Reply::ok(lab_result_json(TRY(labs::read_back(conn, row.id))));
}

// DELETE /lab-results/{id}
// Soft delete of a live row. Reply: 204.
// Errors: NotFound (unknown or already deleted), Database.
Result<http::Reply> delete_lab_result(const AppState& state, http::Path id) {
  auto conn = TRY(state.db->acquire());
  if (!TRY(labs::soft_delete(conn, id.value, db::now_iso_utc()))) {
    return std::unexpected(AppError::not_found(kLabNotFound));
  }
  return http::Reply::no_content();
}

}  // namespace tavvik::routes::daily_health
