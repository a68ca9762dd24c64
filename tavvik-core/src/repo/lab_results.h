#pragma once
// The `lab_results` table: one measured value of one metric for one pet.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

namespace tavvik::repo::lab_results {

// The statement texts the reads below run, for the benchmarks to run as they
// stand.
namespace sql {
// A pet's newest ?2 live results.
const std::string& recent_live_for_pet();
// Only the columns the CSV file shows.
std::string_view live_by_day_and_code();
}  // namespace sql

// One row without `deleted_at`; also the API form of a lab result.
struct LabResultRow {
  std::string id;
  std::string pet_id;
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
  std::string created_at;
  std::string updated_at;

  static LabResultRow from_row(const db::Statement& row);
  // The same into this row, reusing its texts' buffers (for long lists).
  void read(const db::Statement& row);
};

// The live row with that id, or nullopt.
Result<std::optional<LabResultRow>> find_live(db::Connection& conn, std::string_view id);
// The row with that id, deleted or not; missing_row when there is none.
Result<LabResultRow> read_back(db::Connection& conn, std::string_view id);
// A pet's live rows, oldest day first, in creation order within a day.
Result<std::vector<LabResultRow>> list_live_for_pet(db::Connection& conn, std::string_view pet_id);
// A pet's newest live rows (latest day, then latest created), at most `limit`.
Result<std::vector<LabResultRow>> recent_live_for_pet(db::Connection& conn, std::string_view pet_id,
                                                      int limit);
// What the CSV file shows of a result.
struct LabCsvRow {
  std::string recorded_at;
  std::string metric_code;
  std::string metric_name;
  double value = 0;
  std::string unit;
  std::optional<double> ref_low;
  std::optional<double> ref_high;
  std::optional<std::string> clinic_name;
  std::optional<std::string> notes;

  // Reuses this row's buffers.
  void read(const db::Statement& row);
};

// A pet's live rows, oldest day first, by metric code within a day; one at a
// time, read into one reused row.
Result<void> for_each_live_by_day_and_code(db::Connection& conn, std::string_view pet_id,
                                           const std::function<void(const LabCsvRow&)>& fn);

// Writes every column of `row` (deleted_at stays NULL).
Result<void> insert(db::Connection& conn, const LabResultRow& row);
// Writes the editable columns and updated_at; id, pet_id, health_record_id
// and created_at never change.
Result<void> update(db::Connection& conn, const LabResultRow& row);
// Marks a live row deleted; false when there was none.
Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now);

}  // namespace tavvik::repo::lab_results
