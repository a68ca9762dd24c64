#pragma once
// Health records: a pet's medical timeline (vaccines, deworming, surgery,
// medication, check-ups, diet changes), with the paid expense and the
// follow-up and medication reminders booked together with a record.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/error.h"
#include "tavvik/http/reply.h"
#include "tavvik/http/request.h"
#include "tavvik/json/json.h"
#include "tavvik/state.h"

#include "repo/health_records.h"

namespace tavvik::routes::health {

using repo::health_records::HealthRecordRow;

// The record types, in the order the record form lists them.
inline constexpr std::string_view kRecordTypes[] = {
    "vaccine", "deworming", "surgery", "medication", "checkup", "diet_change", "other"};

// Exact, case-sensitive match against kRecordTypes; else Validation.
Result<void> validate_record_type(std::string_view record_type);

// The API form of a record; also used by the vet card.
json::OJson health_record_json(const HealthRecordRow& row);

// The stored attachment list: anything but a JSON array of strings reads as empty.
std::vector<std::string> parse_attachment_urls(std::string_view text);

struct CreateHealthRecordRequest {
  std::string record_type;
  std::string title;
  std::string recorded_at;
  std::optional<std::string> dosage;
  std::optional<std::string> clinic_name;
  std::optional<std::string> vet_name;
  std::optional<bool> show_on_weight_chart;
  std::optional<std::vector<std::string>> attachment_urls;
  std::optional<std::string> notes;
  std::optional<std::int64_t> expense_amount_minor;
  std::optional<std::string> expense_currency;
  std::optional<std::string> follow_up_date;
  std::optional<std::vector<std::string>> med_remind_times;

  static CreateHealthRecordRequest from_json(json::Reader& r);
};

// Absent and null keep the stored value, except the four clearable texts,
// which null sets to NULL.
struct UpdateHealthRecordRequest {
  std::optional<std::string> record_type;
  std::optional<std::string> title;
  std::optional<std::string> recorded_at;
  json::Field<std::string> dosage;
  json::Field<std::string> clinic_name;
  json::Field<std::string> vet_name;
  std::optional<bool> show_on_weight_chart;
  std::optional<std::vector<std::string>> attachment_urls;
  json::Field<std::string> notes;

  static UpdateHealthRecordRequest from_json(json::Reader& r);
};

Result<http::Reply> list_health_records(const AppState& state, http::Path pet_id);
Result<http::Reply> create_health_record(const AppState& state, http::Path pet_id,
                                         http::Body<CreateHealthRecordRequest> body);
Result<http::Reply> update_health_record(const AppState& state, http::Path id,
                                         http::Body<UpdateHealthRecordRequest> body);
Result<http::Reply> delete_health_record(const AppState& state, http::Path id);

}  // namespace tavvik::routes::health
