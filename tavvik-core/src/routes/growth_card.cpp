// Growth chart and vet card of the growth module.

#include "routes/growth_card.h"

#include <algorithm>
#include <vector>

#include "tavvik/db/helpers.h"
#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"
#include "tavvik/util/money.h"

#include "repo/common.h"
#include "repo/daily_intakes.h"
#include "repo/health_records.h"
#include "repo/lab_results.h"
#include "repo/pet_food_review_allergies.h"
#include "repo/pets.h"
#include "repo/vital_symptoms.h"
#include "repo/weights.h"
#include "routes/daily_health_logs.h"
#include "routes/health.h"
#include "routes/pets.h"
#include "routes/weights.h"
#include "services/weight_alerts.h"

namespace tavvik::routes::growth {

namespace {

using json::nullable;

constexpr int kWeightWindowDays = 180;
constexpr int kSymptomWindowDays = 14;
constexpr int kIntakeWindowDays = 7;
constexpr int kRecentRecords = 5;
constexpr int kRecentLabs = 10;
constexpr int kRecentSymptoms = 10;

json::OJson records_json(const std::vector<repo::health_records::HealthRecordRow>& rows) {
  json::OJson out = json::OJson::array();
  for (const auto& r : rows) out.push_back(health::health_record_json(r));
  return out;
}

std::string days_before_today(int days) {
  return util::format_date(util::add_days(util::today_utc(), -days));
}

}  // namespace

// GET /pets/{id}/growth-chart
// The pet's live weights (oldest first) and an anchor for each live record
// flagged for the chart, placed at the curve's weight on its date; records
// that cannot be placed are left out. The pet is not looked up.
// Reply: GrowthChartResponse {weights: [WeightLogRow], anchors:
// [{id, record_type, title, recorded_at, interpolated_weight_kg,
// clinic_name, dosage}]}. Errors: Database.
Result<http::Reply> get_growth_chart(const AppState& state, http::Path pet_id) {
  auto conn = TRY(state.db->acquire());
  // Both lists are written straight to text, a row at a time.
  std::vector<services::weight_alerts::WeightPoint> points;
  json::ObjectListWriter weights_out;
  TRY_VOID(repo::weights::for_each_live_for_pet_oldest_first(
      conn, pet_id.value, [&](const repo::weights::WeightLogRow& w) {
        points.push_back({w.recorded_at, w.weight_kg});
        weights::append_weight_log(weights_out, w);
      }));

  json::ObjectListWriter anchors;
  const services::weight_alerts::WeightCurve curve(points);
  for (const auto& r : TRY(repo::health_records::list_live_chart_anchors(conn, pet_id.value))) {
    const auto kg = curve.at(r.recorded_at);
    if (!kg) continue;
    anchors.next()
        .add("id", r.id)
        .add("record_type", r.record_type)
        .add("title", r.title)
        .add("recorded_at", r.recorded_at)
        .add("interpolated_weight_kg", *kg)
        .add("clinic_name", r.clinic_name)
        .add("dosage", r.dosage);
  }

  std::string text = R"({"weights":)";
  text += weights_out.done();
  text += R"(,"anchors":)";
  text += anchors.done();
  text += '}';
  return http::Reply::bytes("application/json", std::move(text));
}

// GET /pets/{id}/vet-card
// One pet's summary for a vet visit; the pet may be archived or deleted.
// Every section holds live rows only. Windows count back from today (UTC),
// inclusive, with no upper bound.
// Reply: VetCardResponse {pet, generated_at, latest_weight,
// weight_trend_6m (180 days, oldest first), recent_vaccines_and_deworming
// (vaccine, deworming, surgery, checkup; 5), current_medications (5),
// allergies_and_blacklist, recent_lab_results (10), recent_symptoms_14d (10),
// intake_avg_7d {days_logged, avg_daily_calories_kcal, avg_daily_water_ml}}.
// Errors: NotFound (no pet row), Database.
Result<http::Reply> get_vet_card(const AppState& state, http::Path pet_id) {
  const std::string& id = pet_id.value;
  auto conn = TRY(state.db->acquire());
  TRY_VOID(repo::require_pet_row(conn, id));
  const auto pet = TRY(repo::pets::read_back(conn, id));

  // All live weights are read once into one reused row: the latest is the
  // last of them; only the window's rows are kept.
  const std::string weight_from = days_before_today(kWeightWindowDays);
  json::OJson trend = json::OJson::array();
  std::optional<repo::weights::WeightLogRow> latest;
  TRY_VOID(repo::weights::for_each_live_for_pet_oldest_first(
      conn, id, [&](const repo::weights::WeightLogRow& w) {
        if (w.recorded_at >= weight_from) trend.push_back(weights::weight_log_json(w));
        latest = w;
      }));

  const auto preventive = TRY(repo::health_records::recent_live_of_types(
      conn, id, {"vaccine", "deworming", "surgery", "checkup"}, kRecentRecords));
  const auto medications =
      TRY(repo::health_records::recent_live_of_types(conn, id, {"medication"}, kRecentRecords));

  json::OJson allergies = json::OJson::array();
  for (const auto& a : TRY(repo::pet_food_reviews::allergies_and_blacklist(conn, id))) {
    json::OJson o = json::OJson::object();
    o["brand"] = a.brand;
    o["product_name"] = a.product_name;
    o["tier"] = a.tier;
    o["allergy_flag"] = a.allergy_flag;
    o["stool_feedback"] = nullable(a.stool_feedback);
    o["notes"] = nullable(a.notes);
    allergies.push_back(std::move(o));
  }

  json::OJson labs = json::OJson::array();
  for (const auto& r : TRY(repo::lab_results::recent_live_for_pet(conn, id, kRecentLabs))) {
    labs.push_back(daily_health::lab_result_json(r));
  }

  json::OJson symptoms = json::OJson::array();
  for (const auto& s : TRY(repo::vital_symptoms::live_since(
           conn, id, days_before_today(kSymptomWindowDays), kRecentSymptoms))) {
    json::OJson o = json::OJson::object();
    o["id"] = s.id;
    o["recorded_date"] = s.recorded_date;
    o["log_kind"] = s.log_kind;
    o["title"] = s.title;
    o["severity"] = nullable(s.severity);
    o["numeric_value"] = nullable(s.numeric_value);
    o["unit"] = nullable(s.unit);
    o["linked_intake_name"] = nullable(s.linked_intake_name);
    symptoms.push_back(std::move(o));
  }

  const auto days =
      TRY(repo::daily_intakes::daily_sums_since(conn, id, days_before_today(kIntakeWindowDays)));
  double kcal = 0;
  double water = 0;
  for (const auto& d : days) {
    kcal += d.calories_kcal;
    water += d.water_ml;
  }
  const auto n = static_cast<std::int64_t>(days.size());
  json::OJson intake = json::OJson::object();
  intake["days_logged"] = n;
  intake["avg_daily_calories_kcal"] = n == 0 ? 0.0 : util::round_to(kcal / n, 1);
  intake["avg_daily_water_ml"] = n == 0 ? 0.0 : util::round_to(water / n, 1);

  json::OJson o = json::OJson::object();
  o["pet"] = pets::pet_json(pet);
  o["generated_at"] = db::now_iso_utc();
  o["latest_weight"] = latest ? weights::weight_log_json(*latest) : json::OJson(nullptr);
  o["weight_trend_6m"] = std::move(trend);
  o["recent_vaccines_and_deworming"] = records_json(preventive);
  o["current_medications"] = records_json(medications);
  o["allergies_and_blacklist"] = std::move(allergies);
  o["recent_lab_results"] = std::move(labs);
  o["recent_symptoms_14d"] = std::move(symptoms);
  o["intake_avg_7d"] = std::move(intake);
  return http::Reply::ok(o);
}

}  // namespace tavvik::routes::growth
