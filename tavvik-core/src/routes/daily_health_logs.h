#pragma once
// Daily health beyond intakes: the vital and symptom log, lab results, the
// daily energy and water summary and the three per-pet CSV exports.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavvik/error.h"
#include "tavvik/http/reply.h"
#include "tavvik/http/request.h"
#include "tavvik/json/json.h"
#include "tavvik/state.h"

#include "repo/lab_results.h"
#include "repo/vital_symptoms.h"
#include "routes/daily_health.h"

namespace tavvik::routes::daily_health {

// ---- vitals and symptoms ----

// VitalSymptomDto: the joined row with its attachment list read out of the
// stored text (anything but a JSON array of strings reads as []).
json::OJson symptom_json(const repo::vital_symptoms::VitalSymptomJoinedRow& row);

// Absent and null mean the same for every optional key.
struct CreateSymptomRequest {
  std::optional<std::string> recorded_date;
  std::optional<std::string> recorded_time;
  std::string log_kind;
  std::string title;
  std::optional<std::int64_t> severity;
  std::optional<double> numeric_value;
  std::optional<std::string> unit;
  std::optional<std::string> linked_intake_id;
  std::optional<std::vector<std::string>> attachment_urls;
  std::optional<std::string> notes;

  static CreateSymptomRequest from_json(json::Reader& r);
};

Result<void> validate_log_kind(std::string_view log_kind);

Result<http::Reply> list_symptoms(const AppState& state, http::Path pet_id);
Result<http::Reply> create_symptom(const AppState& state, http::Path pet_id,
                                   http::Body<CreateSymptomRequest> body);
Result<http::Reply> delete_symptom(const AppState& state, http::Path id);

// ---- lab results ----

json::OJson lab_result_json(const repo::lab_results::LabResultRow& row);

struct CreateLabResultRequest {
  std::optional<std::string> health_record_id;
  std::string recorded_at;
  std::string metric_code;
  std::string metric_name;
  double value = 0;
  std::string unit;
  std::optional<double> ref_low;
  std::optional<double> ref_high;
  std::optional<std::string> clinic_name;
  std::optional<std::string> notes;

  static CreateLabResultRequest from_json(json::Reader& r);
};

// The five required columns keep their value on absent or null; the four
// nullable ones are cleared by null.
struct UpdateLabResultRequest {
  std::optional<std::string> recorded_at;
  std::optional<std::string> metric_code;
  std::optional<std::string> metric_name;
  std::optional<double> value;
  std::optional<std::string> unit;
  json::Field<double> ref_low;
  json::Field<double> ref_high;
  json::Field<std::string> clinic_name;
  json::Field<std::string> notes;

  static UpdateLabResultRequest from_json(json::Reader& r);
};

Result<http::Reply> list_lab_results(const AppState& state, http::Path pet_id);
Result<http::Reply> create_lab_result(const AppState& state, http::Path pet_id,
                                      http::Body<CreateLabResultRequest> body);
Result<http::Reply> update_lab_result(const AppState& state, http::Path id,
                                      http::Body<UpdateLabResultRequest> body);
Result<http::Reply> delete_lab_result(const AppState& state, http::Path id);

// ---- daily summary ----

Result<http::Reply> get_daily_summary(const AppState& state, http::Path pet_id,
                                      http::Query<DateFilterQuery> query);

// ---- CSV exports ----

Result<http::Reply> export_weights_csv(const AppState& state, http::Path pet_id);
Result<http::Reply> export_labs_csv(const AppState& state, http::Path pet_id);
Result<http::Reply> export_intakes_csv(const AppState& state, http::Path pet_id);

}  // namespace tavvik::routes::daily_health
