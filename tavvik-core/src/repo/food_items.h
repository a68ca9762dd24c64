#pragma once
// The `food_items` table: the household food library.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

#include "repo/common.h"

namespace tavvik::repo::food_items {

// One row of `food_items` without `deleted_at`; `proteins` is the stored text.
struct FoodItemRow {
  std::string id;
  std::string species;
  std::string brand;
  std::string product_name;
  std::string food_type;
  std::string proteins;
  std::optional<std::string> texture;
  std::string life_stage;
  std::optional<std::string> general_notes;
  std::optional<std::string> barcode;
  std::optional<std::string> origin;
  std::optional<double> moisture_pct;
  std::optional<double> protein_pct;
  std::optional<double> fat_pct;
  std::optional<double> fiber_pct;
  std::optional<double> ash_pct;
  std::optional<double> carb_pct;
  std::optional<double> kcal_per_100g;
  std::optional<double> calcium_pct;
  std::optional<double> phosphorus_pct;
  std::optional<double> sodium_pct;
  std::optional<std::string> data_source;
  std::optional<std::string> data_updated_at;
  std::string created_at;
  std::string updated_at;

  // Reads the current row of a `SELECT * FROM food_items` statement by name.
  static FoodItemRow from_row(const db::Statement& row);
};

// The ten nutrition numbers in column order; column name = member.
using NumberMember = std::optional<double> FoodItemRow::*;
inline constexpr std::array<std::pair<const char*, NumberMember>, 10> kNumbers = {{
    {"moisture_pct", &FoodItemRow::moisture_pct},
    {"protein_pct", &FoodItemRow::protein_pct},
    {"fat_pct", &FoodItemRow::fat_pct},
    {"fiber_pct", &FoodItemRow::fiber_pct},
    {"ash_pct", &FoodItemRow::ash_pct},
    {"carb_pct", &FoodItemRow::carb_pct},
    {"kcal_per_100g", &FoodItemRow::kcal_per_100g},
    {"calcium_pct", &FoodItemRow::calcium_pct},
    {"phosphorus_pct", &FoodItemRow::phosphorus_pct},
    {"sodium_pct", &FoodItemRow::sodium_pct},
}};

// Live foods by brand, then product name, in byte order.
Result<std::vector<FoodItemRow>> list_live(db::Connection& conn);
// The live food with that id, or nullopt.
Result<std::optional<FoodItemRow>> find_live(db::Connection& conn, std::string_view id);
// The row with that id, deleted or not; missing_row when there is none.
Result<FoodItemRow> read_back(db::Connection& conn, std::string_view id);

// Writes every column of `row` (deleted_at stays NULL).
Result<void> insert(db::Connection& conn, const FoodItemRow& row);
// Writes every column but id and created_at, on the live row only.
Result<void> update(db::Connection& conn, const FoodItemRow& row);
// Marks a live food deleted; false when there was none. Its reviews stay.
Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now);

}  // namespace tavvik::repo::food_items
