/*
 * Maps pet_food_reviews rows to PetFoodReviewRow and runs the table's reads and its one write.
 * upsert both creates a review and revives a deleted one, so the file has no separate insert or
 * soft delete. read_back finds the row by the pet and food pair rather than by id, because after a
 * clash the stored id can differ from the one passed to upsert.
 */
#include "repo/pet_food_reviews.h"

#include <string>
#include <utility>

namespace tavvik::repo::pet_food_reviews {

PetFoodReviewRow PetFoodReviewRow::from_row(const db::Statement& row) {
  PetFoodReviewRow r;
  r.id = row.text("id");
  r.pet_id = row.text("pet_id");
  r.food_id = row.text("food_id");
  r.tier = row.text("tier");
  r.palatability_rating = row.opt_integer("palatability_rating");
  r.stool_feedback = row.opt_text("stool_feedback");
  // allergy_flag stays the stored integer here; the vet card's read turns it into a bool instead.
  r.allergy_flag = row.integer("allergy_flag");
  r.notes = row.opt_text("notes");
  r.updated_at = row.text("updated_at");
  return r;
}

Result<std::vector<PetFoodReviewRow>> list_live(db::Connection& conn) {
  // There is no ORDER BY, so callers must not rely on the order of the rows.
  return query_all<PetFoodReviewRow>(conn,
                                     "SELECT * FROM pet_food_reviews WHERE deleted_at IS NULL");
}

Result<std::vector<PetFoodReviewRow>> list_live_for_pet(db::Connection& conn,
                                                        std::string_view pet_id) {
  return query_all<PetFoodReviewRow>(conn,
                                     "SELECT * FROM pet_food_reviews WHERE pet_id = ?1 AND "
                                     "deleted_at IS NULL ORDER BY updated_at DESC",
                                     pet_id);
}

// Only a clash on (pet_id, food_id) takes the DO UPDATE path. updated_at is not simply
// overwritten: stamp_after receives the stored stamp and the incoming one. Clearing deleted_at is
// what revives a soft-deleted pair.
Result<void> upsert(db::Connection& conn, const PetFoodReviewRow& r) {
  // One statement, so two saves of one pair leave one row (the later wins).
  TRY(conn.execute(
      "INSERT INTO pet_food_reviews (id, pet_id, food_id, tier, palatability_rating, "
      "stool_feedback, allergy_flag, notes, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
      "?9) "
      "ON CONFLICT(pet_id, food_id) DO UPDATE SET tier = excluded.tier, "
      "palatability_rating = excluded.palatability_rating, "
      "stool_feedback = excluded.stool_feedback, allergy_flag = excluded.allergy_flag, "
      "notes = excluded.notes, updated_at = stamp_after(updated_at, excluded.updated_at), "
      "deleted_at = NULL",
      r.id, r.pet_id, r.food_id, r.tier, r.palatability_rating, r.stool_feedback, r.allergy_flag,
      r.notes, r.updated_at));
  return {};
}

Result<PetFoodReviewRow> read_back(db::Connection& conn, std::string_view pet_id,
                                   std::string_view food_id) {
  // There is no deleted_at test, so a soft-deleted review is still returned.
  auto found = TRY(query_one<PetFoodReviewRow>(
      conn, "SELECT * FROM pet_food_reviews WHERE pet_id = ?1 AND food_id = ?2", pet_id, food_id));
  if (!found) {
    // The key in the error joins both ids with a slash; for example, pet p1 and food f9 give
    // "p1/f9".
    return std::unexpected(
        missing_row("pet_food_reviews", std::string(pet_id) + "/" + std::string(food_id)));
  }
  return std::move(*found);
}

}  // namespace tavvik::repo::pet_food_reviews
