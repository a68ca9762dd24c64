#pragma once
// The `vet_clinics` table: the household's clinic book.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

#include "repo/common.h"

namespace tavvik::repo::vet_clinics {

// One row without `deleted_at`.
struct VetClinicRow {
  std::string id;
  std::string name;
  std::optional<std::string> phone;
  std::optional<std::string> address;
  std::optional<std::string> hours;
  std::optional<std::string> website;
  std::optional<std::string> primary_vet;
  std::optional<std::string> notes;
  std::string created_at;
  std::string updated_at;

  static VetClinicRow from_row(const db::Statement& row);
};

// Live clinics, the newest first.
Result<std::vector<VetClinicRow>> list_live(db::Connection& conn);
// The row with that id; missing_row when there is none.
Result<VetClinicRow> read_back(db::Connection& conn, std::string_view id);
Result<void> insert(db::Connection& conn, const VetClinicRow& row);
// Marks a live clinic deleted; false when there was none.
Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now);

}  // namespace tavvik::repo::vet_clinics
