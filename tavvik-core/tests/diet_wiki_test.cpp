// The food library, food reviews and the food matrix, and the care wiki's
// notes, over HTTP.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/care_fixture.h"

namespace tavvik {
namespace {

using json::Json;
using test::HttpResult;

// Every key of a food as the server sends it, in its written order; the create test checks both
// the order and that the object has exactly this many keys.
const std::vector<std::string> kFoodKeys = {
    "id",         "species",      "brand",           "product_name",  "food_type",
    "proteins",   "texture",      "life_stage",      "general_notes", "barcode",
    "origin",     "moisture_pct", "protein_pct",     "fat_pct",       "fiber_pct",
    "ash_pct",    "carb_pct",     "kcal_per_100g",   "calcium_pct",   "phosphorus_pct",
    "sodium_pct", "data_source",  "data_updated_at", "created_at",    "updated_at"};

// Shared helpers for the food, review and matrix tests; srv_, db_, tick, add_pet and the expect_
// helpers come from the care fixture.
class DietWikiTest : public test::CareFixture {
 protected:
  // Starts from a minimal valid food and lets each key of extra overwrite it, so one case can send
  // a single bad field, e.g. {"product_name": ""} replaces "Wild Prairie". A null in extra is sent
  // as null, not dropped.
  HttpResult post_food(const Json& extra) {
    Json body = {{"brand", "Acana"}, {"product_name", "Wild Prairie"}, {"food_type", "dry"}};
    for (const auto& [k, v] : extra.items()) body[k] = v;
    return srv_.post("/api/v1/foods", body.dump());
  }
  // Unlike post_food it calls tick first and expects 201 without stopping the test, returning
  // whatever body came back.
  Json create_food(const Json& extra = Json::object()) {
    tick();
    auto r = post_food(extra);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json();
  }
  // The pet id goes into the path as given, so an unknown pet reaches the server rather than
  // failing here.
  HttpResult put_review(const std::string& pet, const Json& body) {
    tick();
    return srv_.put("/api/v1/pets/" + pet + "/food-reviews", body.dump());
  }
  Json matrix() { return srv_.get("/api/v1/food-matrix").json(); }
  // The table name is pasted into the SQL, so this is only for the fixed table names these tests
  // pass.
  long long count(const std::string& table) { return db_.count("SELECT COUNT(*) FROM " + table); }
};

// ---- foods ----

TEST_F(DietWikiTest, CreateFoodRefusesOrStoresPerCase) {
  struct Case {
    const char* what;
    Json extra;
    int status;
    std::string message;  // the envelope's message, or "" for no check
  };
  // Blank texts, including the full-width space, are refused by the handler with 400; species,
  // type or life stage outside the allowed lists pass the handler and fail in the database as 500;
  // values of the wrong JSON type are refused with 422 before any handler runs.
  const std::vector<Case> cases = {
      {"brand of blanks", {{"brand", " \u3000 "}}, 400, "請填寫品牌與產品名稱"},
      {"empty product name", {{"product_name", ""}}, 400, "請填寫品牌與產品名稱"},
      {"species outside the list", {{"species", "fox"}}, 500, "資料庫操作發生錯誤"},
      {"food type outside the list", {{"food_type", "soup"}}, 500, "資料庫操作發生錯誤"},
      {"life stage outside the list", {{"life_stage", "baby"}}, 500, "資料庫操作發生錯誤"},
      {"number as text", {{"kcal_per_100g", "380"}}, 422, ""},
      {"proteins not texts", {{"proteins", Json::array({1})}}, 422, ""},
      {"brand not a text", {{"brand", 5}}, 422, ""},
      {"species both", {{"species", "both"}}, 201, ""},
      {"species all", {{"species", "all"}}, 201, ""},
      {"null counts as absent", {{"species", nullptr}, {"moisture_pct", nullptr}}, 201, ""},
  };
  // Counts only the 201 answers, so the row count afterwards shows that no refused request stored
  // a row.
  long long created = 0;
  for (const auto& c : cases) {
    auto r = post_food(c.extra);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    if (!c.message.empty()) {
      EXPECT_EQ(r.json()["error"]["message"], c.message) << c.what;
    }
    if (r.status == 201) ++created;
  }
  EXPECT_EQ(count("food_items"), created);

  // Each required key is removed in turn; its absence is a 422 whose body names the field in
  // backticks.
  for (const char* key : {"brand", "product_name", "food_type"}) {
    Json body = {{"brand", "A"}, {"product_name", "B"}, {"food_type", "dry"}};
    body.erase(key);
    auto r = srv_.post("/api/v1/foods", body.dump());
    EXPECT_EQ(r.status, 422) << key;
    EXPECT_NE(r.body.find(std::string("missing field `") + key + "`"), std::string::npos) << r.body;
  }
  EXPECT_EQ(count("food_items"), created);
}

TEST_F(DietWikiTest, CreateFoodFillsDefaultsAndCleansTexts) {
  // Texts are trimmed, optional texts that end up blank are stored as null, and numbers come back
  // as sent.
  auto r = post_food({{"brand", "  Acana "},
                      {"texture", "  軟  "},
                      {"general_notes", "   "},
                      {"origin", ""},
                      {"moisture_pct", 10},
                      {"protein_pct", 33.5},
                      {"kcal_per_100g", 0.1}});
  ASSERT_EQ(r.status, 201) << r.body;
  expect_key_order(r.body, kFoodKeys);
  auto f = r.json();
  EXPECT_EQ(f.size(), kFoodKeys.size());
  EXPECT_EQ(f["brand"], "Acana");
  // Absent species and life stage are filled with cat and all_stages.
  EXPECT_EQ(f["species"], "cat");
  EXPECT_EQ(f["life_stage"], "all_stages");
  EXPECT_EQ(f["proteins"], Json::array());
  EXPECT_EQ(f["texture"], "軟");
  EXPECT_TRUE(f["general_notes"].is_null());
  EXPECT_TRUE(f["origin"].is_null());
  EXPECT_EQ(f["moisture_pct"], 10);
  EXPECT_EQ(f["protein_pct"], 33.5);
  // Checked in the raw body so that 0.1 is written as the short form; the trailing comma shows the
  // next key follows directly.
  EXPECT_NE(r.body.find("\"kcal_per_100g\":0.1,"), std::string::npos) << r.body;
  EXPECT_TRUE(f["fat_pct"].is_null());
  EXPECT_EQ(f["created_at"], f["updated_at"]);
  const std::string id = f["id"];
  // An absent ingredient list is stored as the text [] rather than left null.
  EXPECT_EQ(db_.scalar("SELECT proteins FROM food_items WHERE id = '" + id + "'"), "[]");
  EXPECT_EQ(db_.scalar("SELECT general_notes IS NULL FROM food_items WHERE id = '" + id + "'"),
            "1");

  // Ingredient lists are stored compact, with the characters as they are.
  auto g = create_food({{"proteins", {"雞肉", "a\"b"}}});
  // The stored column is compact JSON: the non-ASCII text is kept as is and only the quote is
  // escaped.
  EXPECT_EQ(
      db_.scalar("SELECT proteins FROM food_items WHERE id = '" + g["id"].get<std::string>() + "'"),
      "[\"雞肉\",\"a\\\"b\"]");
  EXPECT_EQ(g["proteins"], Json({"雞肉", "a\"b"}));
}

// A mixed array, text that is not JSON, an object, a bare string and an array holding null all
// read back as an empty list; with a single food, index 0 is that food.
TEST_F(DietWikiTest, StoredIngredientsThatAreNotAListOfTextsReadAsEmpty) {
  const std::string id = create_food()["id"];
  for (const char* stored : {"[\"a\",1]", "oops", "{\"a\":\"b\"}", "\"a\"", "[null]"}) {
    db_.exec("UPDATE food_items SET proteins = '" + std::string(stored) + "' WHERE id = '" + id +
             "'");
    EXPECT_EQ(srv_.get("/api/v1/foods").json()[0]["proteins"], Json::array()) << stored;
  }
  db_.exec("UPDATE food_items SET proteins = '[\"a\",\"b\"]' WHERE id = '" + id + "'");
  EXPECT_EQ(srv_.get("/api/v1/foods").json()[0]["proteins"], Json({"a", "b"}));
}

// Sorting is by brand then product name in byte order, so upper case comes before lower case:
// Zeal/A precedes acana/B and Acana/A precedes Acana/b. Aaa would sort first but is deleted.
TEST_F(DietWikiTest, ListIsInByteOrderAndLeavesOutDeletedFoods) {
  create_food({{"brand", "acana"}, {"product_name", "B"}});
  create_food({{"brand", "Zeal"}, {"product_name", "A"}});
  create_food({{"brand", "Acana"}, {"product_name", "b"}});
  create_food({{"brand", "Acana"}, {"product_name", "A"}});
  const std::string gone = create_food({{"brand", "Aaa"}})["id"];
  EXPECT_EQ(srv_.del("/api/v1/foods/" + gone).status, 204);

  std::vector<std::string> names;
  for (const auto& f : srv_.get("/api/v1/foods").json()) {
    names.push_back(f["brand"].get<std::string>() + "/" + f["product_name"].get<std::string>());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Acana/A", "Acana/b", "Zeal/A", "acana/B"}));
  // The deleted row stays in the table, with deleted_at equal to updated_at.
  EXPECT_EQ(db_.scalar("SELECT deleted_at = updated_at FROM food_items WHERE id = '" + gone + "'"),
            "1");
}

// Each case creates its own food so that earlier patches cannot change the next case's starting
// values.
TEST_F(DietWikiTest, PatchFoodKeepsOrChangesEachFieldPerItsRule) {
  struct Case {
    const char* what;
    Json patch;
    const char* key;
    Json expected;
  };
  // Null keeps a field; an empty or blank optional text clears it to null; texts are trimmed;
  // species is stored as sent; unknown keys are ignored.
  const std::vector<Case> cases = {
      {"brand is trimmed", {{"brand", "  Now "}}, "brand", "Now"},
      {"null brand keeps", {{"brand", nullptr}}, "brand", "Orijen"},
      {"null product name keeps", {{"product_name", nullptr}}, "product_name", "Six Fish"},
      {"empty texture clears", {{"texture", ""}}, "texture", nullptr},
      {"blank notes clear", {{"general_notes", " \u3000"}}, "general_notes", nullptr},
      {"null texture keeps", {{"texture", nullptr}}, "texture", "soft"},
      {"texture is trimmed", {{"texture", " wet "}}, "texture", "wet"},
      {"null moisture keeps", {{"moisture_pct", nullptr}}, "moisture_pct", 10},
      {"moisture replaced", {{"moisture_pct", 12.5}}, "moisture_pct", 12.5},
      {"null proteins keep", {{"proteins", nullptr}}, "proteins", Json({"魚"})},
      {"empty proteins replace", {{"proteins", Json::array()}}, "proteins", Json::array()},
      {"species as sent", {{"species", "dog"}}, "species", "dog"},
      {"other keys ignored", {{"bogus", 1}}, "brand", "Orijen"},
  };
  for (const auto& c : cases) {
    auto food = create_food({{"brand", "Orijen"},
                             {"product_name", "Six Fish"},
                             {"texture", "soft"},
                             {"general_notes", "n"},
                             {"moisture_pct", 10},
                             {"proteins", {"魚"}}});
    tick();
    auto r = srv_.patch("/api/v1/foods/" + food["id"].get<std::string>(), c.patch.dump());
    ASSERT_EQ(r.status, 200) << c.what << ": " << r.body;
    auto f = r.json();
    EXPECT_EQ(f[c.key], c.expected) << c.what;
    EXPECT_EQ(f["created_at"], food["created_at"]) << c.what;
    // The patch must move updated_at forward while created_at stays put.
    EXPECT_GT(f["updated_at"], food["updated_at"]) << c.what;
  }

  // A number sent as text is refused with 422, and a species outside the list fails in the
  // database with 500, leaving the default cat stored.
  const std::string id = create_food({{"moisture_pct", 10}})["id"];
  auto bad = srv_.patch("/api/v1/foods/" + id, R"({"moisture_pct":"12"})");
  EXPECT_EQ(bad.status, 422) << bad.body;
  auto bad_species = srv_.patch("/api/v1/foods/" + id, R"({"species":"fox"})");
  expect_error(bad_species, 500, "DATABASE_ERROR", "資料庫操作發生錯誤");
  EXPECT_EQ(db_.scalar("SELECT species FROM food_items WHERE id = '" + id + "'"), "cat");
}

// A blank brand or product name is refused with 400 even beside valid fields, and U+0085 counts as
// blank.
TEST_F(DietWikiTest, PatchRefusesABlankBrandOrProductNameAndChangesNothing) {
  const Json food =
      create_food({{"brand", "Orijen"}, {"product_name", "Six Fish"}, {"texture", "soft"}});
  const std::string id = food["id"];
  const std::vector<Json> patches = {
      {{"brand", " "}},
      {{"brand", ""}},
      {{"product_name", " \u3000\t"}},
      {{"brand", "\u0085"}, {"texture", "wet"}},
      {{"product_name", ""}, {"moisture_pct", 12}},
  };
  for (const auto& patch : patches) {
    tick();
    expect_error(srv_.patch("/api/v1/foods/" + id, patch.dump()), 400, "VALIDATION_ERROR",
                 "請填寫品牌與產品名稱");
  }
  // The whole listed food, updated_at included, equals its creation result, so none of the refused
  // patches wrote a part of itself.
  EXPECT_EQ(srv_.get("/api/v1/foods").json()[0], food);
}

// A deleted food and an id that never existed both answer 404.
TEST_F(DietWikiTest, PatchAndDeleteAnswerNotFoundForMissingOrDeletedFoods) {
  const std::string id = create_food()["id"];
  EXPECT_EQ(srv_.del("/api/v1/foods/" + id).status, 204);
  for (const std::string& target : {id, std::string("no-such-food")}) {
    expect_error(srv_.patch("/api/v1/foods/" + target, R"({"brand":"x"})"), 404, "NOT_FOUND",
                 "找不到該食品資料");
    expect_error(srv_.del("/api/v1/foods/" + target), 404, "NOT_FOUND", "找不到該食品資料");
  }
  // The tombstone keeps post_food's default brand, so the refused patch did not reach it.
  EXPECT_EQ(db_.scalar("SELECT brand FROM food_items WHERE id = '" + id + "'"), "Acana");
}

// ---- reviews and the matrix ----

TEST_F(DietWikiTest, ReviewUpsertChecksTierTypesAndConstraints) {
  add_pet("P1");
  const std::string food = create_food()["id"];
  struct Case {
    const char* what;
    Json body;
    int status;
    std::string message;
  };
  // The tier is checked first and is case sensitive, so a bad tier with an unknown food still
  // answers 400. Ratings outside 1 to 5 and an unknown food fail in the database with 500, and
  // wrong JSON types are refused with 422.
  const std::vector<Case> cases = {
      {"lower-case tier", {{"food_id", food}, {"tier", "t1"}}, 400, "無效的紅黑榜梯隊"},
      {"tier checked before the food",
       {{"food_id", "nope"}, {"tier", "gold"}},
       400,
       "無效的紅黑榜梯隊"},
      {"rating 0",
       {{"food_id", food}, {"tier", "T1"}, {"palatability_rating", 0}},
       500,
       "資料庫操作發生錯誤"},
      {"rating 6",
       {{"food_id", food}, {"tier", "T1"}, {"palatability_rating", 6}},
       500,
       "資料庫操作發生錯誤"},
      {"unknown food", {{"food_id", "nope"}, {"tier", "T1"}}, 500, "資料庫操作發生錯誤"},
      {"fractional rating",
       {{"food_id", food}, {"tier", "T1"}, {"palatability_rating", 4.5}},
       422,
       ""},
      {"rating as text",
       {{"food_id", food}, {"tier", "T1"}, {"palatability_rating", "4"}},
       422,
       ""},
      {"allergy flag as a number",
       {{"food_id", food}, {"tier", "T1"}, {"allergy_flag", 1}},
       422,
       ""},
      {"no tier", {{"food_id", food}}, 422, ""},
      {"no food id", {{"tier", "T1"}}, 422, ""},
  };
  for (const auto& c : cases) {
    auto r = put_review("P1", c.body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    if (!c.message.empty()) {
      EXPECT_EQ(r.json()["error"]["message"], c.message) << c.what;
    }
  }
  EXPECT_EQ(count("pet_food_reviews"), 0);
  // An unknown pet also fails in the database rather than as 404.
  expect_error(put_review("ghost", {{"food_id", food}, {"tier", "T2"}}), 500, "DATABASE_ERROR",
               "資料庫操作發生錯誤");

  struct Stored {
    Json body;
    const char* key;
    Json expected;
  };
  // The allergy flag is returned as 1 or 0, with null or absence read as 0; stool feedback is kept
  // untrimmed.
  const std::vector<Stored> stored = {
      {{{"palatability_rating", 5}}, "palatability_rating", 5},
      {{{"palatability_rating", 1}}, "palatability_rating", 1},
      {{{"palatability_rating", nullptr}}, "palatability_rating", nullptr},
      {{{"allergy_flag", true}}, "allergy_flag", 1},
      {{{"allergy_flag", false}}, "allergy_flag", 0},
      {{{"allergy_flag", nullptr}}, "allergy_flag", 0},
      {Json::object(), "allergy_flag", 0},
      {{{"stool_feedback", "  軟便 "}}, "stool_feedback", "  軟便 "},
      {{{"tier", "blacklist"}}, "tier", "blacklist"},
      {{{"tier", "clinical"}}, "tier", "clinical"},
  };
  for (const auto& s : stored) {
    Json body = {{"food_id", food}, {"tier", "T1"}};
    for (const auto& [k, v] : s.body.items()) body[k] = v;
    auto r = put_review("P1", body);
    ASSERT_EQ(r.status, 200) << body.dump() << ": " << r.body;
    EXPECT_EQ(r.json()[s.key], s.expected) << body.dump();
  }
  // Every save used the same pet and food, so they all went into the one review row.
  EXPECT_EQ(count("pet_food_reviews"), 1);
}

TEST_F(DietWikiTest, ASecondSaveOverwritesTheWholeReviewAndKeepsItsId) {
  add_pet("P1");
  const std::string food = create_food()["id"];
  auto first = put_review("P1", {{"food_id", food},
                                 {"tier", "T1"},
                                 {"palatability_rating", 4},
                                 {"stool_feedback", "ok"},
                                 {"allergy_flag", true},
                                 {"notes", "likes it"}});
  ASSERT_EQ(first.status, 200) << first.body;
  expect_key_order(first.body, {"id", "pet_id", "food_id", "tier", "palatability_rating",
                                "stool_feedback", "allergy_flag", "notes", "updated_at"});
  // The second save names only the tier, and every field it leaves out is cleared rather than
  // kept, while the id stays.
  auto second = put_review("P1", {{"food_id", food}, {"tier", "T3"}});
  ASSERT_EQ(second.status, 200) << second.body;
  auto a = first.json();
  auto b = second.json();
  EXPECT_EQ(b["id"], a["id"]);
  EXPECT_GT(b["updated_at"], a["updated_at"]);
  EXPECT_EQ(b["tier"], "T3");
  EXPECT_TRUE(b["palatability_rating"].is_null());
  EXPECT_TRUE(b["stool_feedback"].is_null());
  EXPECT_TRUE(b["notes"].is_null());
  EXPECT_EQ(b["allergy_flag"], 0);
}

// A review deleted in the database is hidden from both the matrix and the pet's list; saving it
// again reuses its id and sets deleted_at back to NULL.
TEST_F(DietWikiTest, SavingOverADeletedReviewShowsItAgain) {
  add_pet("P1");
  const std::string food = create_food()["id"];
  const std::string id = put_review("P1", {{"food_id", food}, {"tier", "T1"}}).json()["id"];
  db_.exec("UPDATE pet_food_reviews SET deleted_at = '2025-01-01T00:00:00.000Z'");
  EXPECT_EQ(matrix()["reviews"].size(), 0u);
  EXPECT_EQ(srv_.get("/api/v1/pets/P1/food-reviews").json().size(), 0u);

  auto r = put_review("P1", {{"food_id", food}, {"tier", "T2"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["id"], id);
  auto reviews = matrix()["reviews"];
  ASSERT_EQ(reviews.size(), 1u);
  EXPECT_EQ(reviews[0]["tier"], "T2");
  EXPECT_EQ(db_.scalar("SELECT deleted_at FROM pet_food_reviews"), "NULL");
}

// Deleting a food drops it from the matrix's food list but keeps its reviews, so three reviews
// remain for one food.
TEST_F(DietWikiTest, MatrixKeepsTheReviewsOfADeletedFoodAndPetListsAreNewestFirst) {
  add_pet("P1");
  add_pet("P2");
  const std::string kept = create_food({{"brand", "B"}})["id"];
  const std::string gone = create_food({{"brand", "A"}})["id"];
  put_review("P1", {{"food_id", kept}, {"tier", "T1"}});
  put_review("P1", {{"food_id", gone}, {"tier", "blacklist"}});
  put_review("P2", {{"food_id", kept}, {"tier", "T2"}});
  EXPECT_EQ(srv_.del("/api/v1/foods/" + gone).status, 204);

  auto m = srv_.get("/api/v1/food-matrix");
  expect_key_order(m.body, {"foods", "reviews"});
  auto j = m.json();
  ASSERT_EQ(j["foods"].size(), 1u);
  EXPECT_EQ(j["foods"][0]["id"], kept);
  EXPECT_EQ(j["reviews"].size(), 3u);

  // The pet's list is newest first, so the later review of the deleted food comes first; an
  // unknown pet gets an empty array, not an error.
  auto mine = srv_.get("/api/v1/pets/P1/food-reviews").json();
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0]["food_id"], gone);
  EXPECT_EQ(mine[1]["food_id"], kept);
  EXPECT_EQ(srv_.get("/api/v1/pets/nobody/food-reviews").json(), Json::array());
}

// ---- wiki notes ----

class WikiTest : public DietWikiTest {
 protected:
  // Merges extra over a note with a title and content, and calls tick before each post.
  HttpResult post_note(const Json& extra) {
    Json body = {{"title", "換季掉毛"}, {"content_markdown", "# 梳毛\n- 每天"}};
    for (const auto& [k, v] : extra.items()) body[k] = v;
    tick();
    return srv_.post("/api/v1/wiki", body.dump());
  }
  Json create_note(const Json& extra = Json::object()) {
    auto r = post_note(extra);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json();
  }
  HttpResult patch_note(const std::string& id, const std::string& body) {
    tick();
    return srv_.patch("/api/v1/wiki/" + id, body);
  }
};

TEST_F(WikiTest, CreateTrimsTheTitleAndFillsDefaults) {
  EXPECT_EQ(srv_.get("/api/v1/wiki").json(), Json::array());
  add_pet("P1");
  struct Case {
    const char* what;
    Json extra;
    int status;
    std::string message;
  };
  // Unlike foods, a null title is refused as the wrong type with 422; an unknown pet fails in the
  // database with 500.
  const std::vector<Case> cases = {
      {"title of blanks", {{"title", " \u3000 "}}, 400, "請輸入維基筆記標題"},
      {"unknown pet", {{"pet_id", "ghost"}}, 500, "資料庫操作發生錯誤"},
      {"pinned as a number", {{"pinned", 1}}, 422, ""},
      {"tags not texts", {{"tags", Json::array({1})}}, 422, ""},
      {"title not a text", {{"title", nullptr}}, 422, ""},
  };
  for (const auto& c : cases) {
    auto r = post_note(c.extra);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    if (!c.message.empty()) {
      EXPECT_EQ(r.json()["error"]["message"], c.message) << c.what;
    }
  }
  // A note without content_markdown is refused with 422.
  EXPECT_EQ(srv_.post("/api/v1/wiki", R"({"title":"t"})").status, 422);
  EXPECT_EQ(count("wiki_notes"), 0);

  // On create the title is trimmed, empty content is kept and null tags become an empty list,
  // stored as the text [] with pinned as 0.
  auto r = post_note({{"title", "  梳毛  "}, {"content_markdown", ""}, {"tags", nullptr}});
  ASSERT_EQ(r.status, 201) << r.body;
  expect_key_order(r.body, {"id", "pet_id", "title", "content_markdown", "tags", "pinned",
                            "created_at", "updated_at"});
  auto n = r.json();
  EXPECT_EQ(n["title"], "梳毛");
  EXPECT_EQ(n["content_markdown"], "");
  EXPECT_TRUE(n["pet_id"].is_null());
  EXPECT_EQ(n["tags"], Json::array());
  EXPECT_EQ(n["pinned"], false);
  auto stored = row("wiki_notes", {"tags", "pinned"}, "id = '" + n["id"].get<std::string>() + "'");
  EXPECT_EQ(stored, Json({{"tags", "[]"}, {"pinned", 0}}));

  auto t = create_note({{"pet_id", "P1"}, {"tags", {"貓", "b"}}, {"pinned", true}});
  EXPECT_EQ(t["pet_id"], "P1");
  EXPECT_EQ(t["pinned"], true);
  EXPECT_EQ(
      db_.scalar("SELECT tags FROM wiki_notes WHERE id = '" + t["id"].get<std::string>() + "'"),
      "[\"貓\",\"b\"]");
}

// Pinned notes come first, then the latest updated. The empty patch makes a newer than b; the
// pet_id=x query still lists all three notes, none of which has a pet.
TEST_F(WikiTest, ListPutsPinnedNotesFirstThenTheLatestUpdated) {
  create_note({{"title", "old pinned"}, {"pinned", true}});
  const std::string a = create_note({{"title", "a"}})["id"];
  create_note({{"title", "b"}});
  ASSERT_EQ(patch_note(a, "{}").status, 200);  // a is now the latest updated
  std::vector<std::string> titles;
  for (const auto& n : srv_.get("/api/v1/wiki?pet_id=x").json())
    titles.push_back(n["title"].get<std::string>());
  EXPECT_EQ(titles, (std::vector<std::string>{"old pinned", "a", "b"}));
}

TEST_F(WikiTest, PatchKeepsClearsOrSetsEachFieldPerItsRule) {
  add_pet("P1");
  add_pet("P2");
  struct Case {
    const char* what;
    std::string patch;
    const char* key;
    Json expected;
  };
  // A null pet clears the pet, unlike null tags, title or pinned, which keep their values; on
  // patch the title is stored untrimmed and may be empty.
  const std::vector<Case> cases = {
      {"null pet makes a household note", R"({"pet_id":null})", "pet_id", nullptr},
      {"absent pet keeps", R"({"title":"x"})", "pet_id", "P1"},
      {"pet set", R"({"pet_id":"P2"})", "pet_id", "P2"},
      {"null tags keep", R"({"tags":null})", "tags", Json({"a"})},
      {"empty tags replace", R"({"tags":[]})", "tags", Json::array()},
      {"empty title stored", R"({"title":""})", "title", ""},
      {"title not trimmed", R"({"title":"  x "})", "title", "  x "},
      {"null title keeps", R"({"title":null})", "title", "t"},
      {"null pinned keeps", R"({"pinned":null})", "pinned", true},
      {"pinned false", R"({"pinned":false})", "pinned", false},
      {"content replaced", R"({"content_markdown":""})", "content_markdown", ""},
  };
  for (const auto& c : cases) {
    auto note = create_note({{"pet_id", "P1"}, {"title", "t"}, {"tags", {"a"}}, {"pinned", true}});
    auto r = patch_note(note["id"].get<std::string>(), c.patch);
    ASSERT_EQ(r.status, 200) << c.what << ": " << r.body;
    EXPECT_EQ(r.json()[c.key], c.expected) << c.what;
  }

  // An empty patch changes only updated_at.
  auto note = create_note({{"pet_id", "P1"}, {"tags", {"a"}}});
  auto r = patch_note(note["id"].get<std::string>(), "{}");
  ASSERT_EQ(r.status, 200) << r.body;
  auto after = r.json();
  EXPECT_GT(after["updated_at"], note["updated_at"]);
  after["updated_at"] = note["updated_at"];
  EXPECT_EQ(after, note);
  // An unknown pet fails with 500 and a text for pinned with 422, and neither changes the stored
  // pet.
  EXPECT_EQ(patch_note(note["id"].get<std::string>(), R"({"pet_id":"ghost"})").status, 500);
  EXPECT_EQ(patch_note(note["id"].get<std::string>(), R"({"pinned":"yes"})").status, 422);
  EXPECT_EQ(db_.scalar("SELECT pet_id FROM wiki_notes WHERE id = '" +
                       note["id"].get<std::string>() + "'"),
            "P1");
}

// Tags that are not a list of texts read as empty, and a patch that does not send tags leaves the
// stored text as it was.
TEST_F(WikiTest, UnreadableStoredTagsReadAsEmptyAndSurviveAnEdit) {
  const std::string id = create_note()["id"];
  db_.exec("UPDATE wiki_notes SET tags = '[\"a\",2]' WHERE id = '" + id + "'");
  auto r = patch_note(id, R"({"title":"new"})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["tags"], Json::array());
  EXPECT_EQ(db_.scalar("SELECT tags FROM wiki_notes WHERE id = '" + id + "'"), "[\"a\",2]");
}

// Deleting leaves a tombstone: a second delete is 404, yet a patch on it still answers 200, keeps
// deleted_at and leaves the note out of the list. An unknown id is 404.
TEST_F(WikiTest, DeleteLeavesATombstoneThatAnEditStillReaches) {
  const std::string id = create_note()["id"];
  EXPECT_EQ(srv_.del("/api/v1/wiki/" + id).status, 204);
  expect_error(srv_.del("/api/v1/wiki/" + id), 404, "NOT_FOUND", "找不到該筆維基筆記");
  EXPECT_EQ(srv_.get("/api/v1/wiki").json(), Json::array());

  const std::string deleted_at = db_.scalar("SELECT deleted_at FROM wiki_notes");
  auto r = patch_note(id, R"({"title":"fixed"})");
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(db_.scalar("SELECT deleted_at FROM wiki_notes"), deleted_at);
  EXPECT_EQ(srv_.get("/api/v1/wiki").json(), Json::array());
  expect_error(patch_note("nope", "{}"), 404, "NOT_FOUND", "找不到該筆維基筆記");
}

}  // namespace
}  // namespace tavvik
