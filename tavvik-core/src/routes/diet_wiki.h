#pragma once
// The food library with each pet's food reviews (the food matrix), and the
// care wiki's notes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavvik/error.h"
#include "tavvik/http/reply.h"
#include "tavvik/http/request.h"
#include "tavvik/json/json.h"
#include "tavvik/state.h"

#include "repo/food_items.h"
#include "repo/pet_food_reviews.h"
#include "repo/wiki_notes.h"

namespace tavvik::routes::diet_wiki {

// ---- foods and reviews ----

// The 25 members of a food, in reply order; `proteins` as a list.
json::OJson food_json(const repo::food_items::FoodItemRow& row);
// The 9 members of a review, in reply order.
json::OJson review_json(const repo::pet_food_reviews::PetFoodReviewRow& row);

// Every key but the three required ones is optional, and null counts as
// absent. The optional texts and the numbers are held per key.
struct FoodFields {
  std::optional<std::string> species;
  std::optional<std::string> brand;
  std::optional<std::string> product_name;
  std::optional<std::string> food_type;
  std::optional<std::vector<std::string>> proteins;
  std::optional<std::string> texture;
  std::optional<std::string> life_stage;
  std::optional<std::string> general_notes;
  std::optional<std::string> barcode;
  std::optional<std::string> origin;
  std::optional<std::string> data_source;
  std::optional<std::string> data_updated_at;
  // In the order of repo::food_items::kNumbers.
  std::array<std::optional<double>, repo::food_items::kNumbers.size()> numbers;
  static FoodFields from_json(json::Reader& r);
};

struct CreateFoodRequest {
  FoodFields fields;  // brand, product_name and food_type always set
  static CreateFoodRequest from_json(json::Reader& r);
};

struct UpdateFoodRequest {
  FoodFields fields;
  static UpdateFoodRequest from_json(json::Reader& r);
};

struct UpsertFoodReviewRequest {
  std::string food_id;
  std::string tier;
  std::optional<std::int64_t> palatability_rating;
  std::optional<std::string> stool_feedback;
  bool allergy_flag = false;
  std::optional<std::string> notes;
  static UpsertFoodReviewRequest from_json(json::Reader& r);
};

Result<http::Reply> list_foods(const AppState& state);
Result<http::Reply> create_food(const AppState& state, http::Body<CreateFoodRequest> body);
Result<http::Reply> update_food(const AppState& state, http::Path id,
                                http::Body<UpdateFoodRequest> body);
Result<http::Reply> delete_food(const AppState& state, http::Path id);
Result<http::Reply> get_food_matrix(const AppState& state);
Result<http::Reply> list_pet_food_reviews(const AppState& state, http::Path pet_id);
Result<http::Reply> upsert_pet_food_review(const AppState& state, http::Path pet_id,
                                           http::Body<UpsertFoodReviewRequest> body);

// ---- wiki notes ----

// The 8 members of a note, in reply order; `tags` as a list, `pinned` a boolean.
json::OJson wiki_note_json(const repo::wiki_notes::WikiNoteRow& row);

struct CreateWikiRequest {
  std::optional<std::string> pet_id;
  std::string title;
  std::string content_markdown;
  std::optional<std::vector<std::string>> tags;
  std::optional<bool> pinned;
  static CreateWikiRequest from_json(json::Reader& r);
};

struct UpdateWikiRequest {
  json::Field<std::string> pet_id;  // null: a household note
  std::optional<std::string> title;
  std::optional<std::string> content_markdown;
  std::optional<std::vector<std::string>> tags;
  std::optional<bool> pinned;
  static UpdateWikiRequest from_json(json::Reader& r);
};

Result<http::Reply> list_wiki(const AppState& state);
Result<http::Reply> create_wiki(const AppState& state, http::Body<CreateWikiRequest> body);
Result<http::Reply> update_wiki(const AppState& state, http::Path id,
                                http::Body<UpdateWikiRequest> body);
Result<http::Reply> delete_wiki(const AppState& state, http::Path id);

}  // namespace tavvik::routes::diet_wiki
