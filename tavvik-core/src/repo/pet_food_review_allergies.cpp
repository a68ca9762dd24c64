/*
 * Reads one pet's allergy and blacklist entries for the vet card by stepping the shared statement
 * text and copying each row into an AllergyItem.
 */
#include "repo/pet_food_review_allergies.h"

namespace tavvik::repo::pet_food_reviews {

Result<std::vector<AllergyItem>> allergies_and_blacklist(db::Connection& conn,
                                                         std::string_view pet_id) {
  auto st = TRY(conn.prepare(sql::kAllergiesAndBlacklist));
  st.bind(1, pet_id);
  std::vector<AllergyItem> items;
  while (TRY(st.step())) {
    // Any nonzero allergy_flag reads as true.
    items.push_back({st.text("brand"), st.text("product_name"), st.text("tier"),
                     st.integer("allergy_flag") != 0, st.opt_text("stool_feedback"),
                     st.opt_text("notes")});
  }
  return items;
}

}  // namespace tavvik::repo::pet_food_reviews
