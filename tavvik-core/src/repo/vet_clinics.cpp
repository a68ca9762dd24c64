/*
 * Maps vet_clinics rows and runs their list, read-back, insert and soft-delete statements, reading
 * columns by name so that SELECT * serves from_row.
 */
#include "repo/vet_clinics.h"

#include <utility>

namespace tavvik::repo::vet_clinics {

VetClinicRow VetClinicRow::from_row(const db::Statement& row) {
  VetClinicRow c;
  c.id = row.text("id");
  c.name = row.text("name");
  c.phone = row.opt_text("phone");
  c.address = row.opt_text("address");
  c.hours = row.opt_text("hours");
  c.website = row.opt_text("website");
  c.primary_vet = row.opt_text("primary_vet");
  c.notes = row.opt_text("notes");
  c.created_at = row.text("created_at");
  c.updated_at = row.text("updated_at");
  return c;
}

Result<std::vector<VetClinicRow>> list_live(db::Connection& conn) {
  // rowid breaks ties between clinics created within one millisecond.
  return query_all<VetClinicRow>(
      conn,
      "SELECT * FROM vet_clinics WHERE deleted_at IS NULL ORDER BY created_at DESC, rowid DESC");
}

// Reads by id with no deleted_at test, so a soft-deleted clinic comes back too; an empty result
// becomes missing_row with the table name and id.
Result<VetClinicRow> read_back(db::Connection& conn, std::string_view id) {
  auto found = TRY(query_one<VetClinicRow>(conn, "SELECT * FROM vet_clinics WHERE id = ?1", id));
  if (!found) return std::unexpected(missing_row("vet_clinics", id));
  return std::move(*found);
}

// Writes the row's own created_at and updated_at as given; deleted_at is not written.
Result<void> insert(db::Connection& conn, const VetClinicRow& c) {
  TRY(conn.execute(
      "INSERT INTO vet_clinics (id, name, phone, address, hours, website, primary_vet, notes, "
      "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
      c.id, c.name, c.phone, c.address, c.hours, c.website, c.primary_vet, c.notes, c.created_at,
      c.updated_at));
  return {};
}

// Matching and stamping are left to soft_delete_live, which receives the table name.
Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now) {
  return soft_delete_live(conn, "vet_clinics", id, now);
}

}  // namespace tavvik::repo::vet_clinics
