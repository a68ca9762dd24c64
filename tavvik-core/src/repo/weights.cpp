/*
 * Maps `weight_logs` rows to WeightLogRow and runs the table's reads and writes. Most functions
 * pass their statement from the header's sql namespace to shared helpers such as query_all,
 * query_one, for_each_row, read_back_by_id and soft_delete_live. The two streaming reads instead
 * find each column's position once and then read every row through the raw SQLite handle. The
 * values they hand to the callback point into the current row, so they last only for that call.
 */
#include "repo/weights.h"

#include <sqlite3.h>

namespace tavvik::repo::weights {

// Delegates to read, so both ways of filling a row map the same columns.
WeightLogRow WeightLogRow::from_row(const db::Statement& row) {
  WeightLogRow w;
  w.read(row);
  return w;
}

// The *_into readers write into the existing strings, so a row reused across a long list keeps its
// buffers.
void WeightLogRow::read(const db::Statement& row) {
  row.text_into("id", id);
  row.text_into("pet_id", pet_id);
  weight_kg = row.real("weight_kg");
  row.text_into("recorded_at", recorded_at);
  row.text_into("source_type", source_type);
  row.opt_text_into("source_name", source_name);
  bcs_score = row.opt_integer("bcs_score");
  row.opt_text_into("notes", notes);
  row.text_into("created_at", created_at);
  row.text_into("updated_at", updated_at);
}

Result<std::optional<AnyRow<WeightLogRow>>> find_any(db::Connection& conn, std::string_view id) {
  auto st = TRY(conn.prepare("SELECT * FROM weight_logs WHERE id = ?1"));
  st.bind(1, id);
  // No row gives an empty optional, not an error.
  if (!TRY(st.step())) return std::optional<AnyRow<WeightLogRow>>();
  // The flag is true when deleted_at is NULL, so a caller can tell a live row from a tombstone.
  return std::optional<AnyRow<WeightLogRow>>(
      AnyRow<WeightLogRow>{WeightLogRow::from_row(st), st.is_null("deleted_at")});
}

Result<WeightLogRow> read_back(db::Connection& conn, std::string_view id) {
  return read_back_by_id<WeightLogRow>(conn, "weight_logs", id);
}

Result<std::vector<WeightLogRow>> list_live_for_pet(db::Connection& conn, std::string_view pet_id) {
  return query_all<WeightLogRow>(conn, sql::kLiveForPet, pet_id);
}

// Column positions found once per statement, not by name on every row.
Result<void> for_each_live_view_for_pet(db::Connection& conn, std::string_view pet_id,
                                        const std::function<void(const WeightLogView&)>& fn) {
  // Positions are looked up once, before the first step, not by name on every row.
  auto st = TRY(conn.prepare(sql::kLiveForPet));
  st.bind(1, pet_id);
  const int id = st.column_index("id");
  const int pet = st.column_index("pet_id");
  const int weight = st.column_index("weight_kg");
  const int recorded = st.column_index("recorded_at");
  const int source_type = st.column_index("source_type");
  const int source_name = st.column_index("source_name");
  const int bcs = st.column_index("bcs_score");
  const int notes = st.column_index("notes");
  const int created = st.column_index("created_at");
  const int updated = st.column_index("updated_at");
  sqlite3_stmt* h = st.handle();
  // One view is reused for every row, and each step overwrites what its fields point to. A
  // callback must copy anything it keeps.
  WeightLogView v;
  while (TRY(st.step())) {
    v.id = st.text_view_at(id);
    v.pet_id = st.text_view_at(pet);
    v.weight_kg = sqlite3_column_double(h, weight);
    v.recorded_at = st.text_view_at(recorded);
    v.source_type = st.text_view_at(source_type);
    v.source_name = st.opt_text_view_at(source_name);
    // A NULL score is checked by column type because sqlite3_column_int64 returns 0 for NULL,
    // which would look like a real score of 0.
    v.bcs_score = sqlite3_column_type(h, bcs) == SQLITE_NULL
                      ? std::nullopt
                      : std::optional<std::int64_t>(sqlite3_column_int64(h, bcs));
    v.notes = st.opt_text_view_at(notes);
    v.created_at = st.text_view_at(created);
    v.updated_at = st.text_view_at(updated);
    fn(v);
  }
  return {};
}

Result<void> for_each_live_for_pet_oldest_first(
    db::Connection& conn, std::string_view pet_id,
    const std::function<void(const WeightLogRow&)>& fn) {
  return for_each_row<WeightLogRow>(conn, sql::kLiveForPetOldestFirst, fn, pet_id);
}

Result<void> for_each_weight_since(
    db::Connection& conn, std::string_view pet_id, const std::optional<std::string>& start,
    const std::function<void(std::string_view recorded_at, double weight_kg)>& fn) {
  auto st = TRY(conn.prepare(sql::kLiveForPetSince));
  // pet_id binds to ?1 and start to ?2. The statement's `?2 IS NULL` test is what lets a missing
  // start return every live weight.
  st.bind_all(pet_id, start);
  const int recorded = st.column_index("recorded_at");
  const int weight = st.column_index("weight_kg");
  sqlite3_stmt* h = st.handle();
  while (TRY(st.step())) fn(st.text_view_at(recorded), sqlite3_column_double(h, weight));
  return {};
}

Result<std::optional<WeightLogRow>> latest_live_for_pet(db::Connection& conn,
                                                        std::string_view pet_id) {
  return query_one<WeightLogRow>(conn, sql::kLatestLiveForPet, pet_id);
}

Result<void> insert(db::Connection& conn, const WeightLogRow& w) {
  TRY(conn.execute(sql::kInsert, w.id, w.pet_id, w.weight_kg, w.recorded_at, w.source_type,
                   w.source_name, w.bcs_score, w.notes, w.created_at, w.updated_at));
  return {};
}

Result<void> update(db::Connection& conn, const WeightLogRow& w) {
  // updated_at is not written as given: it goes through stamp_after with the stored value.
  TRY(
      conn.execute("UPDATE weight_logs SET weight_kg = ?1, recorded_at = ?2, source_type = ?3, "
                   "source_name = ?4, bcs_score = ?5, notes = ?6, updated_at = "
                   "stamp_after(updated_at, ?7) WHERE id = ?8",
                   w.weight_kg, w.recorded_at, w.source_type, w.source_name, w.bcs_score, w.notes,
                   w.updated_at, w.id));
  return {};
}

Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now) {
  // Returns soft_delete_live's result: false when no live row had that id.
  return soft_delete_live(conn, "weight_logs", id, now);
}

}  // namespace tavvik::repo::weights
