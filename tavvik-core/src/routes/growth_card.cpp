// Growth chart and vet card of the growth module.

#include "routes/growth_card.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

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

// Column readers by position, for rows written straight into reply text;
// they read what Statement::text/opt_text/opt_integer would. A text view
// lasts until the statement steps again.
std::string_view text_at(sqlite3_stmt* st, int i) {
  const auto* p = sqlite3_column_text(st, i);
  if (!p) return {};
  return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st, i))};
}

std::optional<std::string_view> opt_text_at(sqlite3_stmt* st, int i) {
  if (sqlite3_column_type(st, i) == SQLITE_NULL) return std::nullopt;
  return text_at(st, i);
}

std::optional<std::int64_t> opt_integer_at(sqlite3_stmt* st, int i) {
  if (sqlite3_column_type(st, i) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(st, i);
}

// Where a weight_logs row's columns sit, looked up by name once per statement.
struct WeightColumns {
  int id, pet_id, weight_kg, recorded_at, source_type, source_name, bcs_score, notes, created_at,
      updated_at;
  explicit WeightColumns(const db::Statement& st)
      : id(st.column_index("id")),
        pet_id(st.column_index("pet_id")),
        weight_kg(st.column_index("weight_kg")),
        recorded_at(st.column_index("recorded_at")),
        source_type(st.column_index("source_type")),
        source_name(st.column_index("source_name")),
        bcs_score(st.column_index("bcs_score")),
        notes(st.column_index("notes")),
        created_at(st.column_index("created_at")),
        updated_at(st.column_index("updated_at")) {}
};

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
  // One read snapshot for both statements: on its own each took and dropped
  // the WAL read lock again.
  auto tx = TRY(conn.begin_deferred());

  // Both lists are written straight from the statement's columns into the
  // reply text, without a row copy in between.
  std::vector<services::weight_alerts::WeightPoint> points;
  json::ObjectListWriter weights_out;
  {
    auto st = TRY(conn.prepare(repo::weights::sql::kLiveForPetOldestFirst));
    st.bind(1, pet_id.value);
    const WeightColumns c(st);
    while (TRY(st.step())) {
      sqlite3_stmt* h = st.handle();
      points.push_back(
          {std::string(text_at(h, c.recorded_at)), sqlite3_column_double(h, c.weight_kg)});
      weights_out.next()
          .add("id", text_at(h, c.id))
          .add("pet_id", text_at(h, c.pet_id))
          .add("weight_kg", sqlite3_column_double(h, c.weight_kg))
          .add("recorded_at", text_at(h, c.recorded_at))
          .add("source_type", text_at(h, c.source_type))
          .add("source_name", opt_text_at(h, c.source_name))
          .add("bcs_score", opt_integer_at(h, c.bcs_score))
          .add("notes", opt_text_at(h, c.notes))
          .add("created_at", text_at(h, c.created_at))
          .add("updated_at", text_at(h, c.updated_at));
    }
  }

  json::ObjectListWriter anchors;
  const services::weight_alerts::WeightCurve curve(points);
  {
    auto st = TRY(conn.prepare(sql::kChartAnchors));
    st.bind(1, pet_id.value);
    const int id = st.column_index("id");
    const int record_type = st.column_index("record_type");
    const int title = st.column_index("title");
    const int recorded_at = st.column_index("recorded_at");
    const int clinic_name = st.column_index("clinic_name");
    const int dosage = st.column_index("dosage");
    while (TRY(st.step())) {
      sqlite3_stmt* h = st.handle();
      const std::string_view date = text_at(h, recorded_at);
      const auto kg = curve.at(date);
      if (!kg) continue;
      anchors.next()
          .add("id", text_at(h, id))
          .add("record_type", text_at(h, record_type))
          .add("title", text_at(h, title))
          .add("recorded_at", date)
          .add("interpolated_weight_kg", *kg)
          .add("clinic_name", opt_text_at(h, clinic_name))
          .add("dosage", opt_text_at(h, dosage));
    }
  }
  TRY_VOID(tx.commit());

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
  // One read snapshot for the nine statements: each on its own took and
  // dropped the WAL read lock again, and the sections now agree.
  auto tx = TRY(conn.begin_deferred());
  TRY_VOID(repo::require_pet_row(conn, id));
  const auto pet = TRY(repo::pets::read_back(conn, id));

  // All live weights are stepped through once, oldest first; only the
  // window's rows are read (into one reused row) and written. The latest
  // weight is the last row: when that one fell outside the window it is
  // read on its own.
  const std::string weight_from = days_before_today(kWeightWindowDays);
  json::ObjectListWriter trend;
  repo::weights::WeightLogRow latest;
  bool any_weight = false;
  {
    auto st = TRY(conn.prepare(repo::weights::sql::kLiveForPetOldestFirst));
    st.bind(1, id);
    const int recorded_at = st.column_index("recorded_at");
    bool last_read = false;
    while (TRY(st.step())) {
      any_weight = true;
      last_read = text_at(st.handle(), recorded_at) >= weight_from;
      if (!last_read) continue;
      latest.read(st);
      weights::append_weight_log(trend, latest);
    }
    if (any_weight && !last_read) {
      auto last = TRY(repo::weights::latest_live_for_pet(conn, id));
      any_weight = last.has_value();
      if (last) latest = std::move(*last);
    }
  }

  const auto preventive = TRY(repo::health_records::recent_live_of_types(
      conn, id, {"vaccine", "deworming", "surgery", "checkup"}, kRecentRecords));
  const auto medications =
      TRY(repo::health_records::recent_live_of_types(conn, id, {"medication"}, kRecentRecords));

  json::ObjectListWriter allergies;
  for (const auto& a : TRY(repo::pet_food_reviews::allergies_and_blacklist(conn, id))) {
    allergies.next()
        .add("brand", a.brand)
        .add("product_name", a.product_name)
        .add("tier", a.tier)
        .add("allergy_flag", a.allergy_flag)
        .add("stool_feedback", a.stool_feedback)
        .add("notes", a.notes);
  }

  json::OJson labs = json::OJson::array();
  for (const auto& r : TRY(repo::lab_results::recent_live_for_pet(conn, id, kRecentLabs))) {
    labs.push_back(daily_health::lab_result_json(r));
  }

  json::ObjectListWriter symptoms;
  for (const auto& s : TRY(repo::vital_symptoms::live_since(
           conn, id, days_before_today(kSymptomWindowDays), kRecentSymptoms))) {
    symptoms.next()
        .add("id", s.id)
        .add("recorded_date", s.recorded_date)
        .add("log_kind", s.log_kind)
        .add("title", s.title)
        .add("severity", s.severity)
        .add("numeric_value", s.numeric_value)
        .add("unit", s.unit)
        .add("linked_intake_name", s.linked_intake_name);
  }

  const auto days =
      TRY(repo::daily_intakes::daily_sums_since(conn, id, days_before_today(kIntakeWindowDays)));
  TRY_VOID(tx.commit());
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

  // The members in reply order, each written as dump() would write it.
  std::string text = R"({"pet":)";
  text += json::dump(pets::pet_json(pet));
  text += R"(,"generated_at":)";
  json::append_string(text, db::now_iso_utc());
  text += R"(,"latest_weight":)";
  text += any_weight ? json::dump(weights::weight_log_json(latest)) : std::string("null");
  text += R"(,"weight_trend_6m":)";
  text += trend.done();
  text += R"(,"recent_vaccines_and_deworming":)";
  text += json::dump(records_json(preventive));
  text += R"(,"current_medications":)";
  text += json::dump(records_json(medications));
  text += R"(,"allergies_and_blacklist":)";
  text += allergies.done();
  text += R"(,"recent_lab_results":)";
  text += json::dump(labs);
  text += R"(,"recent_symptoms_14d":)";
  text += symptoms.done();
  text += R"(,"intake_avg_7d":)";
  text += json::dump(intake);
  text += '}';
  return http::Reply::bytes("application/json", std::move(text));
}

}  // namespace tavvik::routes::growth
