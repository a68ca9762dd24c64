/*
 * Reads pets and weight_logs for the growth views, preparing each statement directly and mapping
 * rows with the route types PetRow and WeightLogRow. Each function binds the id as ?1, steps the
 * statement and converts the current row. The weight reads skip rows with a deleted_at stamp; the
 * pet read does not.
 */
#pragma once
// The pets and weights reads of the growth views, in the form the pets and
// weights table files are taking; they go once those files land.

#include <optional>
#include <string_view>
#include <vector>

#include "tavvik/routes/pets.h"
#include "tavvik/routes/weights.h"

#include "repo/common.h"

namespace tavvik::repo::pets {
using routes::pets::PetRow;
inline Result<PetRow> read_back(db::Connection& conn, std::string_view id) {
  auto st = TRY(conn.prepare("SELECT * FROM pets WHERE id = ?1"));
  st.bind(1, id);
  // No first row means the id matches nothing, deleted or not, and that becomes the missing_row
  // error.
  if (!TRY(st.step())) return std::unexpected(missing_row("pets", id));
  return PetRow::from_row(st);
}
}  // namespace tavvik::repo::pets

namespace tavvik::repo::weights {
using routes::weights::WeightLogRow;
inline Result<std::vector<WeightLogRow>> list_live_for_pet(db::Connection& conn,
                                                           std::string_view pet_id) {
  // Ties on recorded_at fall back to created_at, so the most recently created entry of the same
  // moment comes first.
  auto st =
      TRY(conn.prepare("SELECT * FROM weight_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
                       "ORDER BY recorded_at DESC, created_at DESC"));
  st.bind(1, pet_id);
  std::vector<WeightLogRow> rows;
  while (TRY(st.step())) rows.push_back(WeightLogRow::from_row(st));
  return rows;
}
inline Result<std::optional<WeightLogRow>> latest_live_for_pet(db::Connection& conn,
                                                               std::string_view pet_id) {
  auto st =
      TRY(conn.prepare("SELECT * FROM weight_logs WHERE pet_id = ?1 AND deleted_at IS NULL "
                       "ORDER BY recorded_at DESC, created_at DESC LIMIT 1"));
  st.bind(1, pet_id);
  // An empty result is a success holding nullopt, not an error.
  if (!TRY(st.step())) return std::optional<WeightLogRow>();
  return std::optional<WeightLogRow>(WeightLogRow::from_row(st));
}
}  // namespace tavvik::repo::weights
