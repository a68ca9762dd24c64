#pragma once
// The vet card's read of `pet_food_reviews` joined with `food_items`.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

namespace tavvik::repo::pet_food_reviews {

// The statement texts the reads below run, for the benchmarks to run as they
// stand.
namespace sql {
inline constexpr std::string_view kAllergiesAndBlacklist =
    "SELECT fi.brand, fi.product_name, pfr.tier, pfr.allergy_flag, pfr.stool_feedback, "
    "pfr.notes FROM pet_food_reviews pfr JOIN food_items fi ON fi.id = pfr.food_id "
    "WHERE pfr.pet_id = ?1 AND (pfr.allergy_flag = 1 OR pfr.tier = 'blacklist') "
    "ORDER BY pfr.updated_at DESC";
}  // namespace sql

struct AllergyItem {
  std::string brand;
  std::string product_name;
  std::string tier;
  bool allergy_flag = false;
  std::optional<std::string> stool_feedback;
  std::optional<std::string> notes;
};

// The pet's reviews with the allergy flag set (= 1) or the tier 'blacklist',
// most recently updated first. Neither table's deleted_at is looked at.
Result<std::vector<AllergyItem>> allergies_and_blacklist(db::Connection& conn,
                                                         std::string_view pet_id);

}  // namespace tavvik::repo::pet_food_reviews
