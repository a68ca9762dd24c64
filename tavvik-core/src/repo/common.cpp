/*
 * Implements the shared read-back failure, a soft delete for any named table, and the pet checks,
 * which forward to the pets file and turn a false answer into NotFound.
 */
#include "repo/common.h"

#include "repo/pets.h"

namespace tavvik::repo {

// Both DbError codes are 0, so only the message tells this failure apart.
AppError missing_row(std::string_view table, std::string_view id) {
  return AppError::database(
      DbError{0, 0, std::string(table) + " row " + std::string(id) + " not found on read-back"});
}

Result<bool> soft_delete_live(db::Connection& conn, std::string_view table, std::string_view id,
                              std::string_view now) {
  // The table name is spliced into the text because it cannot be bound. In SQLite every SET
  // expression reads the row's old updated_at, so both stamps come out equal.
  const std::string sql =
      "UPDATE " + std::string(table) +
      " SET deleted_at = stamp_after(updated_at, ?1), updated_at = stamp_after(updated_at, ?1)"
      " WHERE id = ?2 AND deleted_at IS NULL";
  // The deleted_at IS NULL guard makes a repeated delete change 0 rows, so it returns false
  // instead of stamping again.
  return TRY(conn.execute(sql, now, id)) > 0;
}

Result<bool> pet_row_exists(db::Connection& conn, std::string_view pet_id) {
  return pets::row_exists(conn, pet_id);
}

Result<bool> live_pet_exists(db::Connection& conn, std::string_view pet_id) {
  return pets::live_exists(conn, pet_id);
}

Result<void> require_pet_row(db::Connection& conn, std::string_view pet_id) {
  if (!TRY(pet_row_exists(conn, pet_id))) return std::unexpected(AppError::not_found(kPetNotFound));
  return {};
}

Result<void> require_live_pet(db::Connection& conn, std::string_view pet_id) {
  if (!TRY(live_pet_exists(conn, pet_id)))
    return std::unexpected(AppError::not_found(kPetNotFound));
  return {};
}

}  // namespace tavvik::repo
