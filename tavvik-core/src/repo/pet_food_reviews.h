#pragma once
// The `pet_food_reviews` table: one rating per pet and food.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

#include "repo/common.h"

namespace tavvik::repo::pet_food_reviews {

namespace sql {
// The stamps of the pair's other reviews (pet ?1, food ?2, id not ?3): the
// archive import and the delta apply run it on their own connections before
// writing a review, since a newer local review under another id must not be
// replaced through the pair's unique key either.
inline constexpr std::string_view kOtherPairStamps =
    "SELECT updated_at FROM pet_food_reviews WHERE pet_id = ?1 AND food_id = ?2 AND id IS NOT ?3";
}  // namespace sql

// One row without `deleted_at`.
struct PetFoodReviewRow {
  std::string id;
  std::string pet_id;
  std::string food_id;
  std::string tier;
  std::optional<std::int64_t> palatability_rating;
  std::optional<std::string> stool_feedback;
  std::int64_t allergy_flag = 0;
  std::optional<std::string> notes;
  std::string updated_at;

  static PetFoodReviewRow from_row(const db::Statement& row);
};

// Every live review, in the table's natural order (the food matrix).
Result<std::vector<PetFoodReviewRow>> list_live(db::Connection& conn);
// A pet's live reviews, the latest saved first.
Result<std::vector<PetFoodReviewRow>> list_live_for_pet(db::Connection& conn,
                                                        std::string_view pet_id);
// Inserts the review, or overwrites the six rated fields of the pair's row
// (keeping its id) and brings a soft-deleted one back.
Result<void> upsert(db::Connection& conn, const PetFoodReviewRow& row);
// The pair's row; missing_row when there is none.
Result<PetFoodReviewRow> read_back(db::Connection& conn, std::string_view pet_id,
                                   std::string_view food_id);

}  // namespace tavvik::repo::pet_food_reviews
