/*
 * Maps food_items rows to FoodItemRow and back, and runs the table's reads and writes through the
 * shared query helpers. from_row reads columns by name, so it works for any SELECT * result, and
 * it fills the ten nutrition numbers by walking kNumbers instead of naming each one. The list and
 * find reads skip rows that carry a deleted_at stamp, while read_back returns them as well. insert
 * binds all twenty-five columns in the order of its column list, and update binds them in the
 * order of its SET list with the id last.
 */
#include "repo/food_items.h"

#include <utility>

namespace tavvik::repo::food_items {

FoodItemRow FoodItemRow::from_row(const db::Statement& row) {
  FoodItemRow f;
  f.id = row.text("id");
  f.species = row.text("species");
  f.brand = row.text("brand");
  f.product_name = row.text("product_name");
  f.food_type = row.text("food_type");
  f.proteins = row.text("proteins");
  f.texture = row.opt_text("texture");
  f.life_stage = row.text("life_stage");
  f.general_notes = row.opt_text("general_notes");
  f.barcode = row.opt_text("barcode");
  f.origin = row.opt_text("origin");
  // Each kNumbers entry pairs a column name with a pointer to member, so f.*member assigns that
  // member of f; a NULL column leaves the optional empty.
  for (const auto& [name, member] : kNumbers) f.*member = row.opt_real(name);
  f.data_source = row.opt_text("data_source");
  f.data_updated_at = row.opt_text("data_updated_at");
  f.created_at = row.text("created_at");
  f.updated_at = row.text("updated_at");
  return f;
}

Result<std::vector<FoodItemRow>> list_live(db::Connection& conn) {
  return query_all<FoodItemRow>(
      conn,
      "SELECT * FROM food_items WHERE deleted_at IS NULL ORDER BY brand ASC, product_name ASC");
}

Result<std::optional<FoodItemRow>> find_live(db::Connection& conn, std::string_view id) {
  // A deleted row yields nullopt exactly like an id that does not exist.
  return query_one<FoodItemRow>(
      conn, "SELECT * FROM food_items WHERE id = ?1 AND deleted_at IS NULL", id);
}

Result<FoodItemRow> read_back(db::Connection& conn, std::string_view id) {
  auto found = TRY(query_one<FoodItemRow>(conn, "SELECT * FROM food_items WHERE id = ?1", id));
  // An empty result becomes the missing_row error, so a caller gets either a row or an error and
  // never an empty value.
  if (!found) return std::unexpected(missing_row("food_items", id));
  return std::move(*found);
}

Result<void> insert(db::Connection& conn, const FoodItemRow& f) {
  // The arguments bind to ?1 through ?25 by position, so adding a column means changing the column
  // list, the placeholder list and the argument list together.
  TRY(conn.execute(
      "INSERT INTO food_items (id, species, brand, product_name, food_type, proteins, texture, "
      "life_stage, general_notes, barcode, origin, moisture_pct, protein_pct, fat_pct, fiber_pct, "
      "ash_pct, carb_pct, kcal_per_100g, calcium_pct, phosphorus_pct, sodium_pct, data_source, "
      "data_updated_at, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
      "?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25)",
      f.id, f.species, f.brand, f.product_name, f.food_type, f.proteins, f.texture, f.life_stage,
      f.general_notes, f.barcode, f.origin, f.moisture_pct, f.protein_pct, f.fat_pct, f.fiber_pct,
      f.ash_pct, f.carb_pct, f.kcal_per_100g, f.calcium_pct, f.phosphorus_pct, f.sodium_pct,
      f.data_source, f.data_updated_at, f.created_at, f.updated_at));
  return {};
}

Result<void> update(db::Connection& conn, const FoodItemRow& f) {
  // The deleted_at IS NULL test means a deleted or unknown id matches no row. The id is bound last
  // as ?24. updated_at is not assigned directly: the stored value and f.updated_at both go to the
  // database function stamp_after.
  TRY(conn.execute(
      "UPDATE food_items SET species = ?1, brand = ?2, product_name = ?3, food_type = ?4, "
      "proteins = ?5, texture = ?6, life_stage = ?7, general_notes = ?8, barcode = ?9, "
      "origin = ?10, moisture_pct = ?11, protein_pct = ?12, fat_pct = ?13, fiber_pct = ?14, "
      "ash_pct = ?15, carb_pct = ?16, kcal_per_100g = ?17, calcium_pct = ?18, "
      "phosphorus_pct = ?19, sodium_pct = ?20, data_source = ?21, data_updated_at = ?22, "
      "updated_at = stamp_after(updated_at, ?23) WHERE id = ?24 AND deleted_at IS NULL",
      f.species, f.brand, f.product_name, f.food_type, f.proteins, f.texture, f.life_stage,
      f.general_notes, f.barcode, f.origin, f.moisture_pct, f.protein_pct, f.fat_pct, f.fiber_pct,
      f.ash_pct, f.carb_pct, f.kcal_per_100g, f.calcium_pct, f.phosphorus_pct, f.sodium_pct,
      f.data_source, f.data_updated_at, f.updated_at, f.id));
  return {};
}

Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now) {
  // The bool from soft_delete_live is passed straight back: false when no live row had that id.
  return soft_delete_live(conn, "food_items", id, now);
}

}  // namespace tavvik::repo::food_items
