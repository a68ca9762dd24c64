#pragma once
// The `pets` table: the row, its mapping and its reads and writes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

namespace tavvik::repo::pets {

// The statement texts the reads below run, for the benchmarks to run as they
// stand.
namespace sql {
// Whether a row with id ?1 exists, deleted or not.
inline constexpr std::string_view kRowExists = "SELECT 1 FROM pets WHERE id = ?1";
// The live pets with the dates the calendar marks.
inline constexpr std::string_view kLiveDates =
    "SELECT id, name, birth_date, adoption_date FROM pets WHERE deleted_at IS NULL";
// Active before archived, each group oldest first.
inline constexpr std::string_view kLiveInListOrder =
    "SELECT * FROM pets WHERE deleted_at IS NULL "
    "ORDER BY CASE WHEN status = 'active' THEN 0 ELSE 1 END, created_at ASC, rowid ASC";
}  // namespace sql

// One row of `pets` without `deleted_at`.
struct PetRow {
  std::string id;
  std::string name;
  std::string species;
  std::optional<std::string> breed;
  std::string gender;
  std::optional<std::string> birth_date;
  std::optional<std::string> adoption_date;
  std::int64_t neutered = 0;
  std::optional<std::string> neutered_date;
  std::optional<std::string> microchip_id;
  std::optional<std::string> avatar_url;
  std::string weight_unit;
  std::string status;
  std::optional<std::string> archived_at;
  std::optional<std::string> notes;
  std::string created_at;
  std::string updated_at;

  // Reads the current row of a `SELECT * FROM pets` statement by column name.
  static PetRow from_row(const db::Statement& row);
};

// A pet's name and anniversaries.
struct PetDates {
  std::string id;
  std::string name;
  std::optional<std::string> birth_date;
  std::optional<std::string> adoption_date;
};

// Any pet row's name and whether it is soft-deleted.
struct PetName {
  std::string id;
  std::string name;
  bool deleted = false;
};

// Any pets row with that id, live, archived or soft-deleted.
Result<bool> row_exists(db::Connection& conn, std::string_view id);
// A pets row with that id that is not soft-deleted (archived counts).
Result<bool> live_exists(db::Connection& conn, std::string_view id);
// A live pet with that id that is not archived either.
Result<bool> active_exists(db::Connection& conn, std::string_view id);

// Every pets row, soft-deleted ones included, in no set order.
Result<std::vector<PetName>> list_names(db::Connection& conn);
// Live pets (archived ones included), in no set order.
Result<std::vector<PetDates>> list_live_dates(db::Connection& conn);
// Active live pets, oldest first (then by id).
Result<std::vector<PetDates>> list_active_dates(db::Connection& conn);

// The live pet with that id, or nullopt.
Result<std::optional<PetRow>> find_live(db::Connection& conn, std::string_view id);
// The row with that id, deleted or not; missing_row when there is none.
Result<PetRow> read_back(db::Connection& conn, std::string_view id);
// Live pets, active before archived, each group oldest first.
Result<std::vector<PetRow>> list_live(db::Connection& conn);

// Writes every column of `row` (deleted_at stays NULL).
Result<void> insert(db::Connection& conn, const PetRow& row);
// Writes every column but id and created_at.
Result<void> update(db::Connection& conn, const PetRow& row);
// Marks a live pet deleted; false when there was none.
Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now);

// Every row, archived and deleted ones included.
Result<std::int64_t> count_rows(db::Connection& conn);

}  // namespace tavvik::repo::pets
