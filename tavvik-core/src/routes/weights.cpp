#include "routes/weights.h"

#include <cmath>
#include <utility>
#include <vector>

#include "tavvik/db/helpers.h"
#include "tavvik/util/dates.h"
#include "tavvik/util/money.h"
#include "tavvik/util/text.h"

#include "repo/common.h"
#include "services/weight_alerts.h"

namespace tavvik::routes::weights {
namespace {

namespace alerts = services::weight_alerts;

constexpr const char* kWeightNotFound = "找不到該體重紀錄";

// The members of a weight in reply order, for both the single-row builder
// and the list writer, from a row or a view of one.
template <typename Out, typename Row>
Out& weight_log_members(Out& o, const Row& w) {
  return o.add("id", w.id)
      .add("pet_id", w.pet_id)
      .add("weight_kg", w.weight_kg)
      .add("recorded_at", w.recorded_at)
      .add("source_type", w.source_type)
      .add("source_name", w.source_name)
      .add("bcs_score", w.bcs_score)
      .add("notes", w.notes)
      .add("created_at", w.created_at)
      .add("updated_at", w.updated_at);
}

json::OJson write_reply(const WeightLogRow& row,
                        const std::vector<alerts::TriggeredWeightAlert>& fired) {
  json::OJson o = weight_log_json(row);
  o["triggered_alerts"] = alerts::triggered_alerts_json(fired);
  return o;
}

}  // namespace

json::OJson weight_log_json(const WeightLogRow& w) {
  json::ObjectBuilder out(10);
  return weight_log_members(out, w).done();
}

void append_weight_log(json::ObjectListWriter& out, const WeightLogRow& w) {
  weight_log_members(out.next(), w);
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
  json::ObjectListWriter out;
  TRY_VOID(repo::weights::for_each_live_view_for_pet(
      conn, pet_id.value,
      [&](const repo::weights::WeightLogView& row) { weight_log_members(out.next(), row); }));
  return http::Reply::bytes("application/json", out.done());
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
  TRY_VOID(repo::require_pet_row(conn, pet_id.value));
  const double weight = TRY(checked_weight_kg(q.weight_kg));
  const std::string source_type = q.source_type.value_or("home");
  TRY_VOID(validate_source_type(source_type));
  TRY_VOID(validate_bcs(q.bcs_score));
  const std::string date = TRY(checked_date(q.recorded_at));

  const std::string id = db::new_ulid();
  const std::string now = db::now_iso_utc();
  TRY_VOID(repo::weights::insert(conn, {.id = id,
                                        .pet_id = pet_id.value,
                                        .weight_kg = weight,
                                        .recorded_at = date,
                                        .source_type = source_type,
                                        .source_name = q.source_name,
                                        .bcs_score = q.bcs_score,
                                        .notes = q.notes,
                                        .created_at = now,
                                        .updated_at = now}));
  const WeightLogRow row = TRY(repo::weights::read_back(conn, id));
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

  auto found = TRY(repo::weights::find_any(conn, id.value));
  if (!found) return std::unexpected(AppError::not_found(kWeightNotFound));
  const bool live = found->live;
  WeightLogRow row = std::move(found->row);

  if (q.weight_kg) row.weight_kg = TRY(checked_weight_kg(*q.weight_kg));
  if (q.recorded_at) row.recorded_at = TRY(checked_date(*q.recorded_at));
  if (q.source_type) {
    TRY_VOID(validate_source_type(*q.source_type));
    row.source_type = *q.source_type;
  }
  q.bcs_score.apply_to(row.bcs_score);
  TRY_VOID(validate_bcs(row.bcs_score));
  q.source_name.apply_to(row.source_name);
  q.notes.apply_to(row.notes);

  row.updated_at = db::now_iso_utc();
  TRY_VOID(repo::weights::update(conn, row));
  const WeightLogRow stored = TRY(repo::weights::read_back(conn, row.id));
  std::vector<alerts::TriggeredWeightAlert> fired;
  if (live) fired = TRY(alerts::evaluate_weight_alerts(conn, stored.pet_id, stored.recorded_at));
  TRY_VOID(tx.commit());
  return http::Reply::ok(write_reply(stored, fired));
}

// DELETE /weights/{id}: soft-deletes a live weight; fired alerts stay.
// Reply 204. Errors: NotFound, Database.
Result<http::Reply> delete_weight(const AppState& state, http::Path id) {
  const std::string now = db::now_iso_utc();
  auto conn = TRY(state.db->acquire());
  if (!TRY(repo::weights::soft_delete(conn, id.value, now))) {
    return std::unexpected(AppError::not_found(kWeightNotFound));
  }
  return http::Reply::no_content();
}

}  // namespace tavvik::routes::weights
