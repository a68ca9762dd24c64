/*
 * Maps pets rows to PetRow and runs the table's reads and writes. There are three existence checks
 * of growing strictness (any row, live, live and active), lists of names and anniversaries,
 * full-row reads, and insert, update and soft delete. Statements shared with the benchmarks come
 * from the sql namespace; the others are written inline. Full reads use SELECT * with from_row
 * reading by column name, while the narrower lists copy their few columns straight into PetName or
 * PetDates.
 */
#include "repo/pets.h"

#include "repo/common.h"

namespace tavvik::repo::pets {

PetRow PetRow::from_row(const db::Statement& row) {
  PetRow p;
  p.id = row.text("id");
  p.name = row.text("name");
  p.species = row.text("species");
  p.breed = row.opt_text("breed");
  p.gender = row.text("gender");
  p.birth_date = row.opt_text("birth_date");
  p.adoption_date = row.opt_text("adoption_date");
  // neutered is kept as the raw integer the column stores, not turned into a bool.
  p.neutered = row.integer("neutered");
  p.neutered_date = row.opt_text("neutered_date");
  p.microchip_id = row.opt_text("microchip_id");
  p.avatar_url = row.opt_text("avatar_url");
  p.weight_unit = row.text("weight_unit");
  p.status = row.text("status");
  p.archived_at = row.opt_text("archived_at");
  p.notes = row.opt_text("notes");
  p.created_at = row.text("created_at");
  p.updated_at = row.text("updated_at");
  return p;
}

Result<std::optional<PetRow>> find_live(db::Connection& conn, std::string_view id) {
  return query_one<PetRow>(conn, "SELECT * FROM pets WHERE id = ?1 AND deleted_at IS NULL", id);
}

Result<PetRow> read_back(db::Connection& conn, std::string_view id) {
  return read_back_by_id<PetRow>(conn, "pets", id);
}

Result<bool> row_exists(db::Connection& conn, std::string_view id) {
  auto st = TRY(conn.prepare(sql::kRowExists));
  st.bind(1, id);
  // The step result is the answer: true when a first row comes back, false when the statement
  // finishes with none.
  return TRY(st.step());
}

Result<bool> live_exists(db::Connection& conn, std::string_view id) {
  auto st = TRY(conn.prepare("SELECT 1 FROM pets WHERE id = ?1 AND deleted_at IS NULL"));
  st.bind(1, id);
  return TRY(st.step());
}

Result<bool> active_exists(db::Connection& conn, std::string_view id) {
  auto st = TRY(conn.prepare(
      "SELECT 1 FROM pets WHERE id = ?1 AND status = 'active' AND deleted_at IS NULL"));
  st.bind(1, id);
  return TRY(st.step());
}

Result<std::vector<PetName>> list_names(db::Connection& conn) {
  // The deleted column is an SQL comparison, so it reads 1 or 0 and boolean turns it into the
  // flag. There is no WHERE clause, so soft-deleted pets are listed too.
  auto st = TRY(conn.prepare("SELECT id, name, deleted_at IS NOT NULL AS deleted FROM pets"));
  std::vector<PetName> out;
  while (TRY(st.step())) out.push_back({st.text("id"), st.text("name"), st.boolean("deleted")});
  return out;
}

namespace {

// Both date lists share this helper, so each statement passed in must select id, name, birth_date
// and adoption_date under those names.
Result<std::vector<PetDates>> read_dates(db::Connection& conn, std::string_view sql) {
  auto st = TRY(conn.prepare(sql));
  std::vector<PetDates> out;
  while (TRY(st.step())) {
    out.push_back(
        {st.text("id"), st.text("name"), st.opt_text("birth_date"), st.opt_text("adoption_date")});
  }
  return out;
}

}  // namespace

Result<std::vector<PetDates>> list_live_dates(db::Connection& conn) {
  return read_dates(conn, sql::kLiveDates);
}

Result<std::vector<PetDates>> list_active_dates(db::Connection& conn) {
  // Unlike kLiveDates, this text adds the status filter and an order: created_at first, with id
  // breaking ties.
  return read_dates(
      conn,
      "SELECT id, name, birth_date, adoption_date FROM pets "
      "WHERE status = 'active' AND deleted_at IS NULL ORDER BY created_at ASC, id ASC");
}

Result<std::vector<PetRow>> list_live(db::Connection& conn) {
  return query_all<PetRow>(conn, sql::kLiveInListOrder);
}

Result<void> insert(db::Connection& conn, const PetRow& p) {
  TRY(conn.execute(
      "INSERT INTO pets (id, name, species, breed, gender, birth_date, adoption_date, neutered, "
      "neutered_date, microchip_id, avatar_url, weight_unit, status, archived_at, notes, "
      "created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)",
      p.id, p.name, p.species, p.breed, p.gender, p.birth_date, p.adoption_date, p.neutered,
      p.neutered_date, p.microchip_id, p.avatar_url, p.weight_unit, p.status, p.archived_at,
      p.notes, p.created_at, p.updated_at));
  return {};
}

Result<void> update(db::Connection& conn, const PetRow& p) {
  // The id is bound last, as ?16, so the bind order differs from insert's. updated_at goes through
  // stamp_after with the stored stamp instead of being set directly. There is no deleted_at test,
  // so a soft-deleted pet is updated as well, and an unknown id changes nothing without an error.
  TRY(conn.execute(
      "UPDATE pets SET name = ?1, species = ?2, breed = ?3, gender = ?4, birth_date = ?5, "
      "adoption_date = ?6, neutered = ?7, neutered_date = ?8, microchip_id = ?9, avatar_url = ?10, "
      "weight_unit = ?11, status = ?12, archived_at = ?13, notes = ?14, "
      "updated_at = stamp_after(updated_at, ?15) "
      "WHERE id = ?16",
      p.name, p.species, p.breed, p.gender, p.birth_date, p.adoption_date, p.neutered,
      p.neutered_date, p.microchip_id, p.avatar_url, p.weight_unit, p.status, p.archived_at,
      p.notes, p.updated_at, p.id));
  return {};
}

Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now) {
  return soft_delete_live(conn, "pets", id, now);
}

Result<std::int64_t> count_rows(db::Connection& conn) {
  auto st = TRY(conn.prepare("SELECT COUNT(*) AS n FROM pets"));
  // COUNT(*) without GROUP BY yields one row; the 0 covers only a step that returns none.
  return TRY(st.step()) ? st.integer("n") : 0;
}

}  // namespace tavvik::repo::pets
