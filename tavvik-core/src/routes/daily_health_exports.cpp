// CSV downloads of a pet's weights, lab results and intakes.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <span>

#include "tavvik/util/csv.h"

#include "repo/daily_intakes.h"
#include "repo/lab_results.h"
#include "repo/weights.h"
#include "routes/daily_health_logs.h"

namespace tavvik::routes::daily_health {

namespace {

// Shortest text that reads back as the same double, never in exponent form:
// 16.0 -> "16", 24.5 -> "24.5"; written into `buf`, so a long file makes no
// string per field.
std::string_view shortest_in(std::span<char, 400> buf, const std::optional<double>& v) {
  if (!v) return {};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), *v, std::chars_format::fixed);
  if (ec != std::errc()) return {};
  return {buf.data(), static_cast<std::size_t>(end - buf.data())};
}

// Stored weights are kept to 0.0001 kg, so four places lose nothing.
std::string_view kilograms_in(std::span<char, 400> buf, double v) {
  const int n = std::snprintf(buf.data(), buf.size(), "%.4f", v);
  return {buf.data(), static_cast<std::size_t>(std::clamp(n, 0, 399))};
}

std::string_view opt_view(const std::optional<std::string>& v) {
  return v ? std::string_view(*v) : std::string_view();
}

// `text` already starts with the BOM.
http::Reply csv_file(const char* file_name, std::string text) {
  return http::Reply::bytes("text/csv; charset=utf-8", std::move(text))
      .header("Content-Disposition", std::string("attachment; filename=\"") + file_name + "\"");
}

}  // namespace

// GET /pets/{id}/export/weights.csv
// The pet's live weights, oldest day first; kilograms with four decimals.
// The pet is not looked up. Reply: text/csv "fernwhist-weights.csv".
// Errors: Database.
Result<http::Reply> export_weights_csv(const AppState& state, http::Path pet_id) {
  auto conn = TRY(state.db->acquire());
  std::string text(util::kUtf8Bom);
  util::append_csv_row(text, {"日期", "體重(kg)", "來源類型", "秤名/院名", "BCS", "備註"});
  std::array<char, 400> kg;
  std::array<char, 24> bcs;
  TRY_VOID(repo::weights::for_each_live_for_pet_oldest_first(
      conn, pet_id.value, [&](const repo::weights::WeightLogRow& w) {
        std::string_view bcs_text;
        if (w.bcs_score) {
          const auto [end, ec] = std::to_chars(bcs.data(), bcs.data() + bcs.size(), *w.bcs_score);
          bcs_text = {bcs.data(), static_cast<std::size_t>(end - bcs.data())};
        }
        util::append_csv_row(text, {w.recorded_at, kilograms_in(kg, w.weight_kg), w.source_type,
                                    opt_view(w.source_name), bcs_text, opt_view(w.notes)});
      }));
  return csv_file("fernwhist-weights.csv", std::move(text));
}

// GET /pets/{id}/export/labs.csv
// The pet's live lab results, oldest day first, by metric code within a day.
// Reply: text/csv "fernwhist-lab-results.csv". Errors: Database.
Result<http::Reply> export_labs_csv(const AppState& state, http::Path pet_id) {
  auto conn = TRY(state.db->acquire());
  // Each row goes straight into the file text, which starts with the BOM.
  std::string text(util::kUtf8Bom);
  util::append_csv_row(text, {"檢驗日期", "指標代碼", "指標名稱", "數值", "單位", "參考下限",
                              "參考上限", "院所", "備註"});
  std::array<char, 400> value, low, high;
  TRY_VOID(repo::lab_results::for_each_live_by_day_and_code(
      conn, pet_id.value, [&](const repo::lab_results::LabCsvRow& r) {
        util::append_csv_row(
            text, {r.recorded_at, r.metric_code, r.metric_name, shortest_in(value, r.value), r.unit,
                   shortest_in(low, r.ref_low), shortest_in(high, r.ref_high),
                   opt_view(r.clinic_name), opt_view(r.notes)});
      }));
  return csv_file("fernwhist-lab-results.csv", std::move(text));
}

// GET /pets/{id}/export/intakes.csv
// The pet's live intakes, oldest day first, untimed before timed within a day.
// Reply: text/csv "fernwhist-intakes.csv". Errors: Database.
Result<http::Reply> export_intakes_csv(const AppState& state, http::Path pet_id) {
  auto conn = TRY(state.db->acquire());
  // Each row goes straight into the file text, which starts with the BOM.
  std::string text(util::kUtf8Bom);
  util::append_csv_row(
      text, {"日期", "時間", "類型", "品項名稱", "份量(g)", "熱量(kcal)", "飲水(ml)", "備註"});
  std::array<char, 400> grams, kcal, water;
  TRY_VOID(repo::daily_intakes::for_each_live_by_day_and_time(
      conn, pet_id.value, [&](const repo::daily_intakes::IntakeCsvRow& r) {
        util::append_csv_row(
            text, {r.recorded_date, opt_view(r.recorded_time), r.intake_type, r.item_name,
                   shortest_in(grams, r.amount_grams), shortest_in(kcal, r.calories_kcal),
                   shortest_in(water, r.water_ml), opt_view(r.notes)});
      }));
  return csv_file("fernwhist-intakes.csv", std::move(text));
}

}  // namespace tavvik::routes::daily_health
