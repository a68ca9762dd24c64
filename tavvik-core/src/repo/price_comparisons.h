#pragma once
// The `price_comparisons` table: one purchase of a consumable per row.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

namespace tavvik::repo::price_comparisons {

// The statement texts the reads below run, for the benchmarks to run as they
// stand.
namespace sql {
// ?1: a category, or NULL for every one.
inline constexpr std::string_view kLive =
    "SELECT * FROM price_comparisons WHERE deleted_at IS NULL AND (?1 IS NULL OR category = ?1)"
    " ORDER BY recorded_at DESC";
}  // namespace sql

// One row without its tombstone, read by column name.
struct PriceComparisonRow {
  std::string id;
  std::string category;
  std::string product_name;
  std::optional<std::string> brand;
  std::int64_t pack_count = 1;
  std::optional<double> unit_weight_grams;
  std::optional<double> unit_volume_liters;
  std::string currency;
  std::int64_t total_price_minor = 0;
  std::optional<double> exchange_rate_to_base;
  std::optional<std::string> vendor;
  std::string recorded_at;
  std::optional<std::string> notes;
  std::string created_at;
  std::string updated_at;

  static PriceComparisonRow from_row(const db::Statement& st);
  // The same into this row, reusing its texts' buffers.
  void read(const db::Statement& st);
};

// Live rows, newest purchase first; `category` (when given) compared exactly.
// One at a time, read into one reused row.
Result<void> for_each_live(db::Connection& conn, const std::optional<std::string>& category,
                           const std::function<void(const PriceComparisonRow&)>& fn);
// By id, soft-deleted rows included.
Result<std::optional<PriceComparisonRow>> find_any(db::Connection& conn, std::string_view id);
// The same; missing_row when there is none (read-back after a write).
Result<PriceComparisonRow> read_back(db::Connection& conn, std::string_view id);

Result<void> insert(db::Connection& conn, const PriceComparisonRow& row);
// Writes the editable columns, the rate and updated_at of the row with that id.
Result<void> update(db::Connection& conn, const PriceComparisonRow& row);
// Sets deleted_at and updated_at on a live row; false when none matched.
Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now);

}  // namespace tavvik::repo::price_comparisons
