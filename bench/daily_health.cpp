// Daily health: the health records, the intakes, the growth chart, the vet
// card, the daily summary and the three per-pet CSV exports, each as the
// handler's statements.

#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"

#include "harness.h"
#include "repo/common.h"
#include "repo/daily_intakes.h"
#include "repo/health_records.h"
#include "repo/lab_results.h"
#include "repo/pet_food_review_allergies.h"
#include "repo/pets.h"
#include "repo/vital_symptoms.h"
#include "repo/weights.h"
#include "routes/growth_card.h"

namespace bench {

// Registers nine per-pet health endpoints, each pairing its URL with a closure that runs the
// matching handler's statements on the bench's read connection. Every statement is prepared and
// bound once for the journal's pet and intake day, and the closures only step them, so the 14- and
// 7-day windows are fixed when this runs. A closure succeeds when its statements return rows. The
// oldest-first weights statement serves the growth chart, the vet card and the weights CSV alike.
void add_daily_health_endpoints(Journal& j, std::vector<Endpoint>& out) {
  RawDb& raw = j.raw;
  const std::string& pet_id = j.pet_id;
  const std::string& intake_day = j.intake_day;
  namespace sql_weights = tavvik::repo::weights::sql;
  namespace sql_intakes = tavvik::repo::daily_intakes::sql;
  sqlite3_stmt* weights = raw.prepare(sql_weights::kLiveForPet);
  bind_text(weights, 1, pet_id);
  sqlite3_stmt* weights_oldest = raw.prepare(sql_weights::kLiveForPetOldestFirst);
  bind_text(weights_oldest, 1, pet_id);
  sqlite3_stmt* health = raw.prepare(tavvik::repo::health_records::sql::kLiveForPet);
  bind_text(health, 1, pet_id);
  sqlite3_stmt* intakes_day = raw.prepare(sql_intakes::kLiveForDay);
  bind_text(intakes_day, 1, pet_id);
  // The day to read goes in slot 2, after the pet.
  bind_text(intakes_day, 2, intake_day);
  sqlite3_stmt* intakes_latest = raw.prepare(sql_intakes::kLatestLive);
  bind_text(intakes_latest, 1, pet_id);
  // Slot 2 caps the list at the newest 100.
  sqlite3_bind_int(intakes_latest, 2, 100);

  // Today in UTC minus the given days, as date text; 14 gives the date two weeks back. It is
  // evaluated at registration, so a run that crosses UTC midnight keeps the earlier window.
  auto days_back = [](int days) {
    return tavvik::util::format_date(tavvik::util::add_days(tavvik::util::today_utc(), -days));
  };
  // The vet card's record statements stay written out here until their table
  // file exports them.
  sqlite3_stmt* chart_records = raw.prepare(tavvik::routes::growth::sql::kChartAnchors);
  bind_text(chart_records, 1, pet_id);
  sqlite3_stmt* pet_exists = raw.prepare(tavvik::repo::pets::sql::kRowExists);
  bind_text(pet_exists, 1, pet_id);
  sqlite3_stmt* pet_row = raw.prepare(tavvik::repo::by_id_sql("pets"));
  bind_text(pet_row, 1, pet_id);
  // The limit sits in slot 2 and the record types in slots 3 to 6, so the slot numbers follow the
  // SQL, not the order of the bind calls.
  sqlite3_stmt* card_preventive = raw.prepare(
      "SELECT * FROM health_records WHERE pet_id = ?1 AND deleted_at IS NULL AND record_type IN "
      "(?3, ?4, ?5, ?6) ORDER BY recorded_at DESC LIMIT ?2");
  bind_text(card_preventive, 1, pet_id);
  // The vet card shows at most five preventive records.
  sqlite3_bind_int(card_preventive, 2, 5);
  // i counts from 0, so vaccine goes to slot 3, deworming to 4, surgery to 5 and checkup to 6.
  for (int i = 0; const char* t : {"vaccine", "deworming", "surgery", "checkup"}) {
    bind_text(card_preventive, 3 + i++, t);
  }
  sqlite3_stmt* card_meds = raw.prepare(
      "SELECT * FROM health_records WHERE pet_id = ?1 AND deleted_at IS NULL AND record_type IN "
      "(?3) ORDER BY recorded_at DESC LIMIT ?2");
  bind_text(card_meds, 1, pet_id);
  sqlite3_bind_int(card_meds, 2, 5);
  sqlite3_stmt* card_allergies =
      raw.prepare(tavvik::repo::pet_food_reviews::sql::kAllergiesAndBlacklist);
  bind_text(card_allergies, 1, pet_id);
  sqlite3_stmt* card_labs = raw.prepare(tavvik::repo::lab_results::sql::recent_live_for_pet());
  bind_text(card_labs, 1, pet_id);
  // At most ten lab results.
  sqlite3_bind_int(card_labs, 2, 10);
  sqlite3_stmt* card_symptoms = raw.prepare(tavvik::repo::vital_symptoms::sql::live_since());
  bind_text(card_symptoms, 1, pet_id);
  // Symptoms from the last 14 days, at most ten.
  bind_text(card_symptoms, 2, days_back(14));
  sqlite3_bind_int(card_symptoms, 3, 10);
  sqlite3_stmt* card_intakes = raw.prepare(sql_intakes::kDailySumsSince);
  bind_text(card_intakes, 1, pet_id);
  // Daily intake sums from the last seven days.
  bind_text(card_intakes, 2, days_back(7));
  sqlite3_stmt* summary = raw.prepare(sql_intakes::kDaySummary);
  bind_text(summary, 1, pet_id);
  // The summary covers the same intake day as the one-day intake list.
  bind_text(summary, 2, intake_day);
  sqlite3_stmt* csv_labs = raw.prepare(tavvik::repo::lab_results::sql::live_by_day_and_code());
  // The CSV statements bind only the pet and read all of its live rows.
  bind_text(csv_labs, 1, pet_id);
  sqlite3_stmt* csv_intakes = raw.prepare(sql_intakes::kLiveByDayAndTime);
  bind_text(csv_intakes, 1, pet_id);
  const std::string pet_path = "/api/v1/pets/" + pet_id;
  // The chart and the vet card read under one read transaction, as the
  // handlers do.
  sqlite3_stmt* read_begin = raw.prepare("BEGIN DEFERRED");
  // The chart and the vet card share this begin and commit pair; each closure opens and commits it
  // in turn, so one must finish before the other starts.
  sqlite3_stmt* read_commit = raw.prepare("COMMIT");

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
                 [=] {
                   RawDb::done(read_begin);
                   // The chart reads the weights oldest first plus its anchor records; any row
                   // counts as success.
                   const long rows = RawDb::drain(weights_oldest) + RawDb::drain(chart_records);
                   RawDb::done(read_commit);
                   return rows > 0;
                 },
                 {},
                 {}});
  out.push_back({"GET /api/v1/pets/{id}/vet-card",
                 pet_path + "/vet-card",
                 [=] {
                   RawDb::done(read_begin);
                   // Rows are summed over all nine statements, so a pet whose row exists passes
                   // even with no records.
                   long rows = RawDb::drain(pet_exists) + RawDb::drain(pet_row) +
                               RawDb::drain(weights_oldest);
                   // The card's remaining reads, all within the same transaction.
                   for (auto* st : {card_preventive, card_meds, card_allergies, card_labs,
                                    card_symptoms, card_intakes}) {
                     rows += RawDb::drain(st);
                   }
                   RawDb::done(read_commit);
                   return rows > 0;
                 },
                 {},
                 {}});
  out.push_back({"GET /api/v1/pets/{id}/daily-summary?date= (one day)",
                 pet_path + "/daily-summary?date=" + intake_day,
                 [=] { return RawDb::drain(summary) > 0; },
                 {},
                 {}});
  // The weights CSV steps the same oldest-first weights statement as the chart.
  out.push_back({"GET /api/v1/pets/{id}/export/weights.csv",
                 pet_path + "/export/weights.csv",
                 [=] { return RawDb::drain(weights_oldest) > 0; },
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
