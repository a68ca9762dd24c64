#include "routes/diet_wiki.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/db/helpers.h"
#include "tavvik/util/text.h"

namespace tavvik::routes::diet_wiki {
namespace {

using repo::food_items::FoodItemRow;
using repo::pet_food_reviews::PetFoodReviewRow;

constexpr const char* kFoodNotFound = "找不到該食品資料";
constexpr const char* kFoodNamesRequired = "請填寫品牌與產品名稱";
constexpr const char* kBadTier = "無效的紅黑榜梯隊";

bool is_tier(const std::string& tier) {
  return tier == "T1" || tier == "T2" || tier == "T3" || tier == "clinical" || tier == "blacklist";
}

// Optional food texts: trimmed, and a blank one is no value (stored NULL).
std::optional<std::string> clean_opt_str(const std::optional<std::string>& sent) {
  if (!sent) return std::nullopt;
  std::string trimmed = util::trim_ws(*sent);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// The six optional texts of a food, member by member.
using TextMember = std::optional<std::string> FoodItemRow::*;
using FieldMember = std::optional<std::string> FoodFields::*;
constexpr std::pair<FieldMember, TextMember> kOptionalTexts[] = {
    {&FoodFields::texture, &FoodItemRow::texture},
    {&FoodFields::general_notes, &FoodItemRow::general_notes},
    {&FoodFields::barcode, &FoodItemRow::barcode},
    {&FoodFields::origin, &FoodItemRow::origin},
    {&FoodFields::data_source, &FoodItemRow::data_source},
    {&FoodFields::data_updated_at, &FoodItemRow::data_updated_at},
};

}  // namespace

json::OJson food_json(const FoodItemRow& f) {
  json::OJson o = json::OJson::object();
  o["id"] = f.id;
  o["species"] = f.species;
  o["brand"] = f.brand;
  o["product_name"] = f.product_name;
  o["food_type"] = f.food_type;
  o["proteins"] = json::string_list_json(json::strict_string_list_from_text(f.proteins));
  o["texture"] = json::nullable(f.texture);
  o["life_stage"] = f.life_stage;
  o["general_notes"] = json::nullable(f.general_notes);
  o["barcode"] = json::nullable(f.barcode);
  o["origin"] = json::nullable(f.origin);
  for (const auto& [name, member] : repo::food_items::kNumbers) o[name] = json::nullable(f.*member);
  o["data_source"] = json::nullable(f.data_source);
  o["data_updated_at"] = json::nullable(f.data_updated_at);
  o["created_at"] = f.created_at;
  o["updated_at"] = f.updated_at;
  return o;
}

json::OJson review_json(const PetFoodReviewRow& r) {
  return json::ObjectBuilder(9)
      .add("id", r.id)
      .add("pet_id", r.pet_id)
      .add("food_id", r.food_id)
      .add("tier", r.tier)
      .add("palatability_rating", json::nullable(r.palatability_rating))
      .add("stool_feedback", json::nullable(r.stool_feedback))
      .add("allergy_flag", r.allergy_flag)
      .add("notes", json::nullable(r.notes))
      .add("updated_at", r.updated_at)
      .done();
}

FoodFields FoodFields::from_json(json::Reader& r) {
  FoodFields f;
  f.species = r.opt_string("species");
  f.proteins = r.opt_string_list("proteins");
  f.texture = r.opt_string("texture");
  f.life_stage = r.opt_string("life_stage");
  f.general_notes = r.opt_string("general_notes");
  f.barcode = r.opt_string("barcode");
  f.origin = r.opt_string("origin");
  for (std::size_t i = 0; i < repo::food_items::kNumbers.size(); ++i) {
    f.numbers[i] = r.opt_double(repo::food_items::kNumbers[i].first);
  }
  f.data_source = r.opt_string("data_source");
  f.data_updated_at = r.opt_string("data_updated_at");
  return f;
}

CreateFoodRequest CreateFoodRequest::from_json(json::Reader& r) {
  CreateFoodRequest out;
  // Required keys first, so a missing one is reported in this order.
  std::string brand = r.req_string("brand");
  std::string product_name = r.req_string("product_name");
  std::string food_type = r.req_string("food_type");
  out.fields = FoodFields::from_json(r);
  out.fields.brand = std::move(brand);
  out.fields.product_name = std::move(product_name);
  out.fields.food_type = std::move(food_type);
  return out;
}

UpdateFoodRequest UpdateFoodRequest::from_json(json::Reader& r) {
  UpdateFoodRequest out;
  out.fields = FoodFields::from_json(r);
  out.fields.brand = r.opt_string("brand");
  out.fields.product_name = r.opt_string("product_name");
  out.fields.food_type = r.opt_string("food_type");
  return out;
}

UpsertFoodReviewRequest UpsertFoodReviewRequest::from_json(json::Reader& r) {
  UpsertFoodReviewRequest out;
  out.food_id = r.req_string("food_id");
  out.tier = r.req_string("tier");
  out.palatability_rating = r.opt_int("palatability_rating");
  out.stool_feedback = r.opt_string("stool_feedback");
  out.allergy_flag = r.opt_bool("allergy_flag").value_or(false);
  out.notes = r.opt_string("notes");
  return out;
}

// GET /foods
// Reply: [FoodItemDto] of the live foods, by brand then product name (byte
// order). Errors: Database.
Result<http::Reply> list_foods(const AppState& state) {
  auto conn = TRY(state.db->acquire());
  json::OJson out = json::OJson::array();
  for (const auto& f : TRY(repo::food_items::list_live(conn))) out.push_back(food_json(f));
  return http::Reply::ok(out);
}

// POST /foods {brand, product_name, food_type (required); species = "cat",
// life_stage = "all_stages", proteins = [], optional texts (trimmed, blank ->
// null), the ten numbers (as sent); null counts as absent}
// species, food_type and life_stage are left to the table's CHECK lists.
// Reply: 201 FoodItemDto. Errors: Validation (blank brand or product name),
// Database (also a value outside a CHECK list).
Result<http::Reply> create_food(const AppState& state, http::Body<CreateFoodRequest> body) {
  const FoodFields& in = body.value.fields;
  FoodItemRow f;
  f.brand = util::trim_ws(*in.brand);
  f.product_name = util::trim_ws(*in.product_name);
  if (f.brand.empty() || f.product_name.empty()) {
    return std::unexpected(AppError::validation(kFoodNamesRequired));
  }
  f.id = db::new_ulid();
  f.species = in.species.value_or("cat");
  f.food_type = *in.food_type;
  f.proteins = json::string_list_to_text(in.proteins.value_or(std::vector<std::string>{}));
  f.life_stage = in.life_stage.value_or("all_stages");
  for (const auto& [field, member] : kOptionalTexts) f.*member = clean_opt_str(in.*field);
  for (std::size_t i = 0; i < repo::food_items::kNumbers.size(); ++i) {
    f.*(repo::food_items::kNumbers[i].second) = in.numbers[i];
  }
  f.created_at = db::now_iso_utc();
  f.updated_at = f.created_at;

  auto conn = TRY(state.db->acquire());
  auto tx = TRY(conn.begin_immediate());
  TRY_VOID(repo::food_items::insert(conn, f));
  auto stored = TRY(repo::food_items::read_back(conn, f.id));
  TRY_VOID(tx.commit());
  return http::Reply::created(food_json(stored));
}

// PATCH /foods/{id} {the create keys, all optional}
// Absent or null keeps every field (no number can be cleared); a brand or
// product name is trimmed and must not be blank; a blank optional text
// clears it.
// Reply: 200 FoodItemDto. Errors: Validation (blank brand or product name,
// nothing changed), NotFound (no live food), Database.
Result<http::Reply> update_food(const AppState& state, http::Path id,
                                http::Body<UpdateFoodRequest> body) {
  const FoodFields& in = body.value.fields;
  // A blank required name is refused before the row is read, so nothing changes.
  std::optional<std::string> brand;
  std::optional<std::string> product_name;
  if (in.brand) brand = util::trim_ws(*in.brand);
  if (in.product_name) product_name = util::trim_ws(*in.product_name);
  if ((brand && brand->empty()) || (product_name && product_name->empty())) {
    return std::unexpected(AppError::validation(kFoodNamesRequired));
  }
  auto conn = TRY(state.db->acquire());
  auto tx = TRY(conn.begin_immediate());
  auto found = TRY(repo::food_items::find_live(conn, id.value));
  if (!found) return std::unexpected(AppError::not_found(kFoodNotFound));
  FoodItemRow f = std::move(*found);

  if (in.species) f.species = *in.species;
  if (in.food_type) f.food_type = *in.food_type;
  if (in.life_stage) f.life_stage = *in.life_stage;
  if (brand) f.brand = std::move(*brand);
  if (product_name) f.product_name = std::move(*product_name);
  if (in.proteins) f.proteins = json::string_list_to_text(*in.proteins);
  for (const auto& [field, member] : kOptionalTexts) {
    if (in.*field) f.*member = clean_opt_str(in.*field);
  }
  for (std::size_t i = 0; i < repo::food_items::kNumbers.size(); ++i) {
    if (in.numbers[i]) f.*(repo::food_items::kNumbers[i].second) = in.numbers[i];
  }
  f.updated_at = db::now_iso_utc();

  TRY_VOID(repo::food_items::update(conn, f));
  auto stored = TRY(repo::food_items::read_back(conn, f.id));
  TRY_VOID(tx.commit());
  return http::Reply::ok(food_json(stored));
}

// DELETE /foods/{id}: soft delete; the food's reviews stay (and stay in the
// matrix). Reply: 204. Errors: NotFound (no live food), Database.
Result<http::Reply> delete_food(const AppState& state, http::Path id) {
  auto conn = TRY(state.db->acquire());
  if (!TRY(repo::food_items::soft_delete(conn, id.value, db::now_iso_utc()))) {
    return std::unexpected(AppError::not_found(kFoodNotFound));
  }
  return http::Reply::no_content();
}

// GET /food-matrix
// Reply: {foods: [FoodItemDto] as GET /foods, reviews: [PetFoodReviewRow] of
// every live review, whether or not its food or pet is live}. Errors: Database.
Result<http::Reply> get_food_matrix(const AppState& state) {
  auto conn = TRY(state.db->acquire());
  // One snapshot, so the reviews match the foods read with them.
  auto tx = TRY(conn.begin_deferred());
  json::OJson foods = json::OJson::array();
  for (const auto& f : TRY(repo::food_items::list_live(conn))) foods.push_back(food_json(f));
  json::OJson reviews = json::OJson::array();
  for (const auto& r : TRY(repo::pet_food_reviews::list_live(conn))) {
    reviews.push_back(review_json(r));
  }
  TRY_VOID(tx.commit());
  json::OJson out = json::OJson::object();
  out["foods"] = std::move(foods);
  out["reviews"] = std::move(reviews);
  return http::Reply::ok(out);
}

// GET /pets/{id}/food-reviews
// The pet is not looked up: an unknown id gives []. Reply: [PetFoodReviewRow]
// of the pet's live reviews, the latest saved first. Errors: Database.
Result<http::Reply> list_pet_food_reviews(const AppState& state, http::Path pet_id) {
  auto conn = TRY(state.db->acquire());
  json::OJson out = json::OJson::array();
  for (const auto& r : TRY(repo::pet_food_reviews::list_live_for_pet(conn, pet_id.value))) {
    out.push_back(review_json(r));
  }
  return http::Reply::ok(out);
}

// PUT /pets/{id}/food-reviews {food_id, tier (required); palatability_rating,
// stool_feedback, notes (stored as sent); allergy_flag = false}
// A full overwrite of the pair's review: a key left out clears the stored
// value; the review keeps its id and a soft-deleted one is shown again.
// Reply: 200 PetFoodReviewRow. Errors: Validation (tier not T1, T2, T3,
// clinical or blacklist), Database (unknown pet or food, rating outside 1..5).
Result<http::Reply> upsert_pet_food_review(const AppState& state, http::Path pet_id,
                                           http::Body<UpsertFoodReviewRequest> body) {
  const UpsertFoodReviewRequest& in = body.value;
  if (!is_tier(in.tier)) return std::unexpected(AppError::validation(kBadTier));
  PetFoodReviewRow r;
  r.id = db::new_ulid();
  r.pet_id = pet_id.value;
  r.food_id = in.food_id;
  r.tier = in.tier;
  r.palatability_rating = in.palatability_rating;
  r.stool_feedback = in.stool_feedback;
  r.allergy_flag = in.allergy_flag ? 1 : 0;
  r.notes = in.notes;
  r.updated_at = db::now_iso_utc();

  auto conn = TRY(state.db->acquire());
  auto tx = TRY(conn.begin_immediate());
  TRY_VOID(repo::pet_food_reviews::upsert(conn, r));
  auto stored = TRY(repo::pet_food_reviews::read_back(conn, r.pet_id, r.food_id));
  TRY_VOID(tx.commit());
  return http::Reply::ok(review_json(stored));
}

}  // namespace tavvik::routes::diet_wiki
