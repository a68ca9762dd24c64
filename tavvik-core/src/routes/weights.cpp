#include "tavvik/routes/weights.h"

#include <cmath>
#include <utility>
#include <vector>

#include "tavvik/db/helpers.h"
#include "tavvik/services/weight_alerts.h"
#include "tavvik/util/dates.h"
#include "tavvik/util/money.h"
#include "tavvik/util/text.h"

namespace tavvik::routes::weights {
namespace {

namespace alerts = services::weight_alerts;

constexpr const char* kWeightNotFound = "找不到該體重紀錄";

using json::nullable;

Result<WeightLogRow> read_back(db::Connection& conn, const std::string& id) {
  auto st = TRY(conn.prepare("SELECT * FROM weight_logs WHERE id = ?1"));
  st.bind(1, id);
  if (!TRY(st.step())) return std::unexpected(AppError::not_found(kWeightNotFound));
  return WeightLogRow::from_row(st);
}

json::OJson write_reply(const WeightLogRow& row,
                        const std::vector<alerts::TriggeredWeightAlert>& fired) {
  json::OJson o = weight_log_json(row);
  o["triggered_alerts"] = alerts::triggered_alerts_json(fired);
  return o;
}

}  // namespace

WeightLogRow WeightLogRow::from_row(const db::Statement& row) {
  WeightLogRow w;
  w.id = row.text("id");
  w.pet_id = row.text("pet_id");
  w.weight_kg = row.real("weight_kg");
  w.recorded_at = row.text("recorded_at");
  w.source_type = row.text("source_type");
  w.source_name = row.opt_text("source_name");
  w.bcs_score = row.opt_integer("bcs_score");
  w.notes = row.opt_text("notes");
  w.created_at = row.text("created_at");
  w.updated_at = row.text("updated_at");
  return w;
}

json::OJson weight_log_json(const WeightLogRow& w) {
  json::OJson o = json::OJson::object();
  o["id"] = w.id;
  o["pet_id"] = w.pet_id;
  o["weight_kg"] = w.weight_kg;
  o["recorded_at"] = w.recorded_at;
  o["source_type"] = w.source_type;
  o["source_name"] = nullable(w.source_name);
  o["bcs_score"] = json::nullable(w.bcs_score);
  o["notes"] = nullable(w.notes);
  o["created_at"] = w.created_at;
  o["updated_at"] = w.updated_at;
  return o;
}

Result<void> validate_source_type(std::string_view source_type) {
  if (source_type == "home" || source_type == "clinic" || source_type == "other") return {};
  return std::unexpected(AppError::validation("量測來源必須為 home、clinic 或 other"));
}

Result<void> validate_bcs(std::optional<std::int64_t> bcs) {
  if (!bcs || (*bcs >= 1 && *bcs <= 9)) return {};
  return std::unexpected(AppError::validation("體態評分 BCS 必須介於 1 至 9 分"));
}

Result<double> checked_weight_kg(double weight_kg) {
  if (!std::isfinite(weight_kg) || weight_kg < 0.01 || weight_kg > 200.0) {
    return std::unexpected(AppError::validation("體重數值必須介於 0.01 至 200 公斤之間"));
  }
  return util::round_to(weight_kg, 4);
}

Result<std::string> checked_date(std::string_view text) {
  std::string trimmed = util::trim_ws(text);
  if (!util::parse_date(trimmed)) {
    return std::unexpected(AppError::validation("日期格式須為 YYYY-MM-DD"));
  }
  return trimmed;
}

CreateWeightRequest CreateWeightRequest::from_json(json::Reader& r) {
  CreateWeightRequest q;
  q.weight_kg = r.req_double("weight_kg");
  q.recorded_at = r.req_string("recorded_at");
  q.source_type = r.opt_string("source_type");
  q.source_name = r.opt_string("source_name");
  q.bcs_score = r.opt_int("bcs_score");
  q.notes = r.opt_string("notes");
  return q;
}

UpdateWeightRequest UpdateWeightRequest::from_json(json::Reader& r) {
  UpdateWeightRequest q;
  q.weight_kg = r.opt_double("weight_kg");
  q.recorded_at = r.opt_string("recorded_at");
  q.source_type = r.opt_string("source_type");
  q.source_name = r.field_string("source_name");
  q.bcs_score = r.field_int("bcs_score");
  q.notes = r.field_string("notes");
  return q;
}

// GET /pets/{id}/weights: the pet's live weights, newest day first, the
// later-created first within a day; [] for an unknown pet.
// Reply: array of WeightLogRow. Errors: Database.
Result<http::Reply> list_weights(const AppState& state, http::Path pet_id) {
  auto conn = TRY(state.db->acquire());
  auto st =
      TRY(conn.prepare("SELECT * FROM weight_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
                       "ORDER BY recorded_at DESC, created_at DESC, rowid DESC"));
  st.bind(1, pet_id.value);
  json::OJson out = json::OJson::array();
  while (TRY(st.step())) out.push_back(weight_log_json(WeightLogRow::from_row(st)));
  return http::Reply::ok(out);
}

// POST /pets/{id}/weights: weight_kg and recorded_at required; source_type
// defaults to home. Any pet row takes weights, archived or deleted too. The
// row and the alerts it fires are stored in one transaction.
// Reply 201: WeightLogRow + triggered_alerts. Errors: NotFound (pet),
// Validation, Database.
Result<http::Reply> create_weight(const AppState& state, http::Path pet_id,
                                  http::Body<CreateWeightRequest> body) {
  auto& q = body.value;
  auto conn = TRY(state.db->acquire());
  auto tx = TRY(conn.begin_immediate());
  {
    auto st = TRY(conn.prepare("SELECT id FROM pets WHERE id = ?1"));
    st.bind(1, pet_id.value);
    if (!TRY(st.step())) return std::unexpected(AppError::not_found("找不到該寵物檔案"));
  }
  const double weight = TRY(checked_weight_kg(q.weight_kg));
  const std::string source_type = q.source_type.value_or("home");
  TRY_VOID(validate_source_type(source_type));
  TRY_VOID(validate_bcs(q.bcs_score));
  const std::string date = TRY(checked_date(q.recorded_at));

  const std::string id = db::new_ulid();
  const std::string now = db::now_iso_utc();
  TRY(conn.execute(
      "INSERT INTO weight_logs (id, pet_id, weight_kg, recorded_at, source_type, source_name, "
      "bcs_score, notes, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)",
      id, pet_id.value, weight, date, source_type, q.source_name, q.bcs_score, q.notes, now));
  const WeightLogRow row = TRY(read_back(conn, id));
  const auto fired = TRY(alerts::evaluate_weight_alerts(conn, pet_id.value, date));
  TRY_VOID(tx.commit());
  return http::Reply::created(write_reply(row, fired));
}

// PATCH /weights/{id}: keep-if-missing weight_kg, recorded_at, source_type;
// source_name, bcs_score and notes also clear with null. A deleted row can
// be corrected and stays deleted; only a live row runs the alerts. The write
// and the firings commit together.
// Reply: WeightLogRow + triggered_alerts. Errors: NotFound, Validation,
// Database.
Result<http::Reply> update_weight(const AppState& state, http::Path id,
                                  http::Body<UpdateWeightRequest> body) {
  auto& q = body.value;
  auto conn = TRY(state.db->acquire());
  auto tx = TRY(conn.begin_immediate());

  WeightLogRow row;
  bool live = false;
  {
    auto st = TRY(conn.prepare("SELECT * FROM weight_logs WHERE id = ?1"));
    st.bind(1, id.value);
    if (!TRY(st.step())) return std::unexpected(AppError::not_found(kWeightNotFound));
    row = WeightLogRow::from_row(st);
    live = st.is_null("deleted_at");
  }

  if (q.weight_kg) row.weight_kg = TRY(checked_weight_kg(*q.weight_kg));
  if (q.recorded_at) row.recorded_at = TRY(checked_date(*q.recorded_at));
  if (q.source_type) {
    TRY_VOID(validate_source_type(*q.source_type));
    row.source_type = *q.source_type;
  }
  if (!q.bcs_score.absent()) row.bcs_score = q.bcs_score.as_optional();
  TRY_VOID(validate_bcs(row.bcs_score));
  if (!q.source_name.absent()) row.source_name = q.source_name.as_optional();
  if (!q.notes.absent()) row.notes = q.notes.as_optional();

  const std::string now = db::now_iso_utc();
  TRY(
      conn.execute("UPDATE weight_logs SET weight_kg = ?1, recorded_at = ?2, source_type = ?3, "
                   "source_name = ?4, bcs_score = ?5, notes = ?6, updated_at = ?7 WHERE id = ?8",
                   row.weight_kg, row.recorded_at, row.source_type, row.source_name, row.bcs_score,
                   row.notes, now, row.id));
  const WeightLogRow stored = TRY(read_back(conn, row.id));
  std::vector<alerts::TriggeredWeightAlert> fired;
  if (live) fired = TRY(alerts::evaluate_weight_alerts(conn, stored.pet_id, stored.recorded_at));
  TRY_VOID(tx.commit());
  return http::Reply::ok(write_reply(stored, fired));
}

// DELETE /weights/{id}: soft-deletes a live weight; fired alerts stay.
// Reply 204. Errors: NotFound, Database.
Result<http::Reply> delete_weight(const AppState& state, http::Path id) {
  const std::string now = db::now_iso_utc();
  const auto changed =
      TRY(state.db->execute("UPDATE weight_logs SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2 "
                            "AND deleted_at IS NULL",
                            now, id.value));
  if (changed == 0) return std::unexpected(AppError::not_found(kWeightNotFound));
  return http::Reply::no_content();
}

}  // namespace tavvik::routes::weights
