#include "repo/pet_food_review_allergies.h"

namespace tavvik::repo::pet_food_reviews {

Result<std::vector<AllergyItem>> allergies_and_blacklist(db::Connection& conn,
                                                         std::string_view pet_id) {
  auto st = TRY(conn.prepare(
      "SELECT fi.brand, fi.product_name, pfr.tier, pfr.allergy_flag, pfr.stool_feedback, "
      "pfr.notes FROM pet_food_reviews pfr JOIN food_items fi ON fi.id = pfr.food_id "
      "WHERE pfr.pet_id = ?1 AND (pfr.allergy_flag = 1 OR pfr.tier = 'blacklist') "
      "ORDER BY pfr.updated_at DESC"));
  st.bind(1, pet_id);
  std::vector<AllergyItem> items;
  while (TRY(st.step())) {
    items.push_back({st.text("brand"), st.text("product_name"), st.text("tier"),
                     st.integer("allergy_flag") != 0, st.opt_text("stool_feedback"),
                     st.opt_text("notes")});
  }
  return items;
}

}  // namespace tavvik::repo::pet_food_reviews
