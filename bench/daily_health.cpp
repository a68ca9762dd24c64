// Daily health: the health records, the intakes, the growth chart, the vet
// card, the daily summary and the three per-pet CSV exports, each as the
// handler's statements.

#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"

#include "harness.h"

namespace bench {

void add_daily_health_endpoints(Journal& j, std::vector<Endpoint>& out) {
  RawDb& raw = j.raw;
  const std::string& pet_id = j.pet_id;
  const std::string& intake_day = j.intake_day;
  sqlite3_stmt* weights = raw.prepare(
      "SELECT * FROM weight_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
      "ORDER BY recorded_at DESC, created_at DESC, rowid DESC");
  bind_text(weights, 1, pet_id);
  sqlite3_stmt* health = raw.prepare(
      "SELECT * FROM health_records WHERE pet_id = ?1 AND deleted_at IS NULL "
      "ORDER BY recorded_at DESC, created_at DESC");
  bind_text(health, 1, pet_id);
  sqlite3_stmt* intakes_day = raw.prepare(
      "SELECT * FROM daily_intake_logs "
      "WHERE pet_id = ?1 AND recorded_date = ?2 AND deleted_at IS NULL "
      "ORDER BY COALESCE(recorded_time, '00:00') DESC, created_at DESC");
  bind_text(intakes_day, 1, pet_id);
  bind_text(intakes_day, 2, intake_day);
  sqlite3_stmt* intakes_latest = raw.prepare(
      "SELECT * FROM daily_intake_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
      "ORDER BY recorded_date DESC, COALESCE(recorded_time, '00:00') DESC, created_at DESC "
      "LIMIT ?2");
  bind_text(intakes_latest, 1, pet_id);
  sqlite3_bind_int(intakes_latest, 2, 100);

  auto days_back = [](int days) {
    return tavvik::util::format_date(tavvik::util::add_days(tavvik::util::today_utc(), -days));
  };
  sqlite3_stmt* chart_records = raw.prepare(
      "SELECT * FROM health_records WHERE pet_id = ?1 AND show_on_weight_chart = 1 "
      "AND deleted_at IS NULL ORDER BY recorded_at ASC");
  bind_text(chart_records, 1, pet_id);
  sqlite3_stmt* pet_exists = raw.prepare("SELECT 1 FROM pets WHERE id = ?1");
  bind_text(pet_exists, 1, pet_id);
  sqlite3_stmt* pet_row = raw.prepare("SELECT * FROM pets WHERE id = ?1");
  bind_text(pet_row, 1, pet_id);
  sqlite3_stmt* card_preventive = raw.prepare(
      "SELECT * FROM health_records WHERE pet_id = ?1 AND deleted_at IS NULL AND record_type IN "
      "(?3, ?4, ?5, ?6) ORDER BY recorded_at DESC LIMIT ?2");
  bind_text(card_preventive, 1, pet_id);
  sqlite3_bind_int(card_preventive, 2, 5);
  for (int i = 0; const char* t : {"vaccine", "deworming", "surgery", "checkup"}) {
    bind_text(card_preventive, 3 + i++, t);
  }
  sqlite3_stmt* card_meds = raw.prepare(
      "SELECT * FROM health_records WHERE pet_id = ?1 AND deleted_at IS NULL AND record_type IN "
      "(?3) ORDER BY recorded_at DESC LIMIT ?2");
  bind_text(card_meds, 1, pet_id);
  sqlite3_bind_int(card_meds, 2, 5);
  bind_text(card_meds, 3, "medication");
  sqlite3_stmt* card_allergies = raw.prepare(
      "SELECT fi.brand, fi.product_name, pfr.tier, pfr.allergy_flag, pfr.stool_feedback, "
      "pfr.notes FROM pet_food_reviews pfr JOIN food_items fi ON fi.id = pfr.food_id "
      "WHERE pfr.pet_id = ?1 AND (pfr.allergy_flag = 1 OR pfr.tier = 'blacklist') "
      "ORDER BY pfr.updated_at DESC");
  bind_text(card_allergies, 1, pet_id);
  const std::string lab_columns =
      "SELECT id, pet_id, health_record_id, recorded_at, metric_code, metric_name, value, unit, "
      "ref_low, ref_high, clinic_name, notes, created_at, updated_at FROM lab_results ";
  sqlite3_stmt* card_labs = raw.prepare(lab_columns +
                                        "WHERE pet_id = ?1 AND deleted_at IS NULL "
                                        "ORDER BY recorded_at DESC, created_at DESC LIMIT ?2");
  bind_text(card_labs, 1, pet_id);
  sqlite3_bind_int(card_labs, 2, 10);
  sqlite3_stmt* card_symptoms = raw.prepare(
      "SELECT s.id, s.pet_id, s.recorded_date, s.recorded_time, s.log_kind, s.title, s.severity, "
      "s.numeric_value, s.unit, s.linked_intake_id, i.item_name AS linked_intake_name, "
      "s.attachment_urls, s.notes, s.created_at "
      "FROM vital_symptom_logs s LEFT JOIN daily_intake_logs i ON i.id = s.linked_intake_id "
      "WHERE s.pet_id = ?1 AND s.deleted_at IS NULL AND s.recorded_date >= ?2 "
      "ORDER BY s.recorded_date DESC, s.created_at DESC LIMIT ?3");
  bind_text(card_symptoms, 1, pet_id);
  bind_text(card_symptoms, 2, days_back(14));
  sqlite3_bind_int(card_symptoms, 3, 10);
  sqlite3_stmt* card_intakes = raw.prepare(
      "SELECT recorded_date, COALESCE(SUM(calories_kcal), 0.0) AS kcal, "
      "COALESCE(SUM(water_ml), 0.0) AS water FROM daily_intake_logs "
      "WHERE pet_id = ?1 AND deleted_at IS NULL AND recorded_date >= ?2 GROUP BY recorded_date");
  bind_text(card_intakes, 1, pet_id);
  bind_text(card_intakes, 2, days_back(7));
  sqlite3_stmt* summary_latest = raw.prepare(
      "SELECT * FROM weight_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
      "ORDER BY recorded_at DESC, created_at DESC LIMIT 1");
  bind_text(summary_latest, 1, pet_id);
  sqlite3_stmt* summary_day = raw.prepare(
      "SELECT amount_grams, water_ml, calories_kcal FROM daily_intake_logs "
      "WHERE pet_id = ?1 AND recorded_date = ?2 AND deleted_at IS NULL");
  bind_text(summary_day, 1, pet_id);
  bind_text(summary_day, 2, intake_day);
  sqlite3_stmt* summary_last = raw.prepare(
      "SELECT recorded_date FROM daily_intake_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
      "ORDER BY recorded_date DESC, created_at DESC LIMIT 1");
  bind_text(summary_last, 1, pet_id);
  sqlite3_stmt* csv_labs = raw.prepare(
      lab_columns +
      "WHERE pet_id = ?1 AND deleted_at IS NULL ORDER BY recorded_at ASC, metric_code ASC");
  bind_text(csv_labs, 1, pet_id);
  sqlite3_stmt* csv_intakes = raw.prepare(
      "SELECT * FROM daily_intake_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
      "ORDER BY recorded_date ASC, COALESCE(recorded_time, '00:00') ASC");
  bind_text(csv_intakes, 1, pet_id);
  const std::string pet_path = "/api/v1/pets/" + pet_id;

  out.push_back({"GET /api/v1/pets/{id}/health-records",
                 "/api/v1/pets/" + pet_id + "/health-records",
                 [=] { return RawDb::drain(health) > 0; },
                 {},
                 {}});
  out.push_back({"GET /api/v1/pets/{id}/intakes?date= (one day)",
                 "/api/v1/pets/" + pet_id + "/intakes?date=" + intake_day,
                 [=] { return RawDb::drain(intakes_day) > 0; },
                 {},
                 {}});
  out.push_back({"GET /api/v1/pets/{id}/intakes (latest 100)",
                 "/api/v1/pets/" + pet_id + "/intakes",
                 [=] { return RawDb::drain(intakes_latest) > 0; },
                 {},
                 {}});
  out.push_back({"GET /api/v1/pets/{id}/growth-chart",
                 pet_path + "/growth-chart",
                 [=] { return RawDb::drain(weights) + RawDb::drain(chart_records) > 0; },
                 {},
                 {}});
  out.push_back({"GET /api/v1/pets/{id}/vet-card",
                 pet_path + "/vet-card",
                 [=] {
                   long rows =
                       RawDb::drain(pet_exists) + RawDb::drain(pet_row) + RawDb::drain(weights);
                   for (auto* st : {card_preventive, card_meds, card_allergies, card_labs,
                                    card_symptoms, card_intakes}) {
                     rows += RawDb::drain(st);
                   }
                   return rows > 0;
                 },
                 {},
                 {}});
  out.push_back({"GET /api/v1/pets/{id}/daily-summary?date= (one day)",
                 pet_path + "/daily-summary?date=" + intake_day,
                 [=] {
                   const long rows = RawDb::drain(pet_exists) + RawDb::drain(pet_row) +
                                     RawDb::drain(summary_latest) + RawDb::drain(summary_day) +
                                     RawDb::drain(summary_last);
                   return rows > 0;
                 },
                 {},
                 {}});
  out.push_back({"GET /api/v1/pets/{id}/export/weights.csv",
                 pet_path + "/export/weights.csv",
                 [=] { return RawDb::drain(weights) > 0; },
                 {},
                 {}});
  out.push_back({"GET /api/v1/pets/{id}/export/labs.csv",
                 pet_path + "/export/labs.csv",
                 [=] { return RawDb::drain(csv_labs) > 0; },
                 {},
                 {}});
  out.push_back({"GET /api/v1/pets/{id}/export/intakes.csv",
                 pet_path + "/export/intakes.csv",
                 [=] { return RawDb::drain(csv_intakes) > 0; },
                 {},
                 {}});
}

}  // namespace bench
