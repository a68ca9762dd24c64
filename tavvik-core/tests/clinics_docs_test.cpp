// The vet clinic book and the pet document folder, over HTTP.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/care_fixture.h"

namespace tavvik {
namespace {

using json::Json;
using test::HttpResult;

class ClinicsDocsTest : public test::CareFixture {
 protected:
  // Runs the fixture's tick() before every clinic POST, then sends the body as serialized JSON
  // text.
  HttpResult post_clinic(const Json& body) {
    tick();
    return srv_.post("/api/v1/vet-clinics", body.dump());
  }
  // Starts from a body that passes every check, and each key in extra overwrites or adds one
  // field, so {"title": ""} changes only the title and keeps doc_type and file_url.
  HttpResult post_document(const Json& extra) {
    Json body = {{"doc_type", "vaccine_cert"},
                 {"title", "狂犬病證明"},
                 {"file_url", "/api/v1/files/01J.pdf"}};
    for (const auto& [k, v] : extra.items()) body[k] = v;
    tick();
    return srv_.post("/api/v1/documents", body.dump());
  }
  // Keeps the response array's order and takes the named key from each element, so the result can
  // be compared directly against an expected newest-first list.
  std::vector<std::string> titles(const std::string& path, const char* key = "title") {
    std::vector<std::string> out;
    for (const auto& e : srv_.get(path).json()) out.push_back(e[key].get<std::string>());
    return out;
  }
};

// Blank names are rejected with 400 and a message, even when the blanks include the ideographic
// space U+3000. A missing name or a non-string phone gets 422 instead.
TEST_F(ClinicsDocsTest, ClinicsAreCreatedWithTheNameTrimmedAndListedNewestFirst) {
  EXPECT_EQ(srv_.get("/api/v1/vet-clinics").json(), Json::array());
  struct Case {
    const char* what;
    Json body;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"name of blanks", {{"name", " \u3000 "}}, 400, "請輸入獸醫院名稱"},
      {"no name", {{"phone", "02"}}, 422, ""},
      {"phone not a text", {{"name", "x"}, {"phone", 2}}, 422, ""},
  };
  for (const auto& c : cases) {
    auto r = post_clinic(c.body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    // An empty expected message means only the status is checked for that case.
    if (!c.message.empty()) {
      EXPECT_EQ(r.json()["error"]["message"], c.message) << c.what;
    }
  }
  // None of the rejected requests may leave a row behind.
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM vet_clinics"), 0);

  // Only the name is trimmed. The phone keeps its spaces, an empty website stays "", and null
  // notes stay null.
  auto r = post_clinic(
      {{"name", "  綠樹動物醫院 "}, {"phone", " 02-1234 "}, {"website", ""}, {"notes", nullptr}});
  ASSERT_EQ(r.status, 201) << r.body;
  // The response must list its fields in exactly this order, not just contain them.
  expect_key_order(r.body, {"id", "name", "phone", "address", "hours", "website", "primary_vet",
                            "notes", "created_at", "updated_at"});
  auto c = r.json();
  EXPECT_EQ(c["name"], "綠樹動物醫院");
  EXPECT_EQ(c["phone"], " 02-1234 ");
  EXPECT_EQ(c["website"], "");
  EXPECT_TRUE(c["notes"].is_null());
  EXPECT_TRUE(c["address"].is_null());
  // The clinic created second must come first in the list, which shows the list is newest first.
  ASSERT_EQ(post_clinic({{"name", "第二家"}}).status, 201);
  EXPECT_EQ(titles("/api/v1/vet-clinics", "name"),
            (std::vector<std::string>{"第二家", "綠樹動物醫院"}));
}

// A second delete gives 404 because deleted rows are hidden. The count of rows with deleted_at
// equal to updated_at shows the clinic row is still stored, with both stamps set together.
TEST_F(ClinicsDocsTest, DeletesAreSoftAndEntriesHaveNoUpdate) {
  const std::string clinic = post_clinic({{"name", "A"}}).json()["id"];
  const std::string doc = post_document({}).json()["id"];
  EXPECT_EQ(srv_.del("/api/v1/vet-clinics/" + clinic).status, 204);
  expect_error(srv_.del("/api/v1/vet-clinics/" + clinic), 404, "NOT_FOUND",
               "找不到該獸醫院聯絡資訊");
  EXPECT_EQ(srv_.del("/api/v1/documents/" + doc).status, 204);
  expect_error(srv_.del("/api/v1/documents/" + doc), 404, "NOT_FOUND", "找不到該文件紀錄");
  expect_error(srv_.del("/api/v1/documents/nope"), 404, "NOT_FOUND", "找不到該文件紀錄");
  EXPECT_EQ(srv_.get("/api/v1/vet-clinics").json(), Json::array());
  EXPECT_EQ(srv_.get("/api/v1/documents").json(), Json::array());
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM vet_clinics WHERE deleted_at = updated_at"), 1);

  // Entries can't be updated: PATCH and PUT both answer 405 and advertise DELETE as the only
  // method. raw() is used so the bearer token and content type are sent by hand.
  for (const char* method : {"PATCH", "PUT"}) {
    for (const std::string& path : {"/api/v1/vet-clinics/" + clinic, "/api/v1/documents/" + doc}) {
      auto r = srv_.raw(method, path, "{}",
                        {{"Authorization", std::string("Bearer ") + test::TestServer::kToken},
                         {"Content-Type", "application/json"}});
      EXPECT_EQ(r.status, 405) << method << " " << path;
      EXPECT_EQ(r.header("Allow"), "DELETE") << method << " " << path;
    }
  }
}

// The first case has both a bad kind and an empty title but expects the kind message, so doc_type
// is checked before the title. The " other" case shows the kind isn't trimmed before it is
// matched.
TEST_F(ClinicsDocsTest, DocumentChecksRunInOrder) {
  struct Case {
    const char* what;
    Json extra;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"kind with a capital, empty title",
       {{"doc_type", "Pedigree"}, {"title", ""}},
       400,
       "無效的文件分類"},
      {"kind with a blank", {{"doc_type", " other"}}, 400, "無效的文件分類"},
      {"title of blanks", {{"title", " \u3000"}}, 400, "請填寫文件名稱並上傳檔案"},
      {"empty file address", {{"file_url", ""}}, 400, "請填寫文件名稱並上傳檔案"},
      {"unknown pet", {{"pet_id", "ghost"}}, 500, "資料庫操作發生錯誤"},
      {"notes not a text", {{"notes", 3}}, 422, ""},
  };
  for (const auto& c : cases) {
    auto r = post_document(c.extra);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    if (!c.message.empty()) {
      EXPECT_EQ(r.json()["error"]["message"], c.message) << c.what;
    }
  }
  // Leaving file_url out gives 422, while an empty file_url gives 400. A missing field is
  // therefore treated differently from an empty one.
  EXPECT_EQ(srv_.post("/api/v1/documents", R"({"doc_type":"other","title":"t"})").status, 422);
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM pet_documents"), 0);

  // Title and file_url are trimmed but notes are kept as sent. The issued_date isn't checked as a
  // date and comes back verbatim, and a missing pet_id comes back as null.
  auto r = post_document({{"title", "  晶片登記 "},
                          {"file_url", " /api/v1/files/a.png "},
                          {"issued_date", "not a date"},
                          {"notes", " n "}});
  ASSERT_EQ(r.status, 201) << r.body;
  expect_key_order(r.body, {"id", "pet_id", "doc_type", "title", "file_url", "issued_date",
                            "expiry_date", "notes", "created_at", "updated_at"});
  auto d = r.json();
  EXPECT_TRUE(d["pet_id"].is_null());
  EXPECT_EQ(d["title"], "晶片登記");
  EXPECT_EQ(d["file_url"], "/api/v1/files/a.png");
  EXPECT_EQ(d["issued_date"], "not a date");
  EXPECT_TRUE(d["expiry_date"].is_null());
  EXPECT_EQ(d["notes"], " n ");
}

// Papers with no pet_id appear under every filter. For example, ?pet_id=PA gives house and A, and
// ?pet_id=nobody gives only house.
TEST_F(ClinicsDocsTest, DocumentListFiltersByPetWithTheHouseholdPapers) {
  add_pet("PA");
  add_pet("PB");
  ASSERT_EQ(post_document({{"title", "A"}, {"pet_id", "PA"}}).status, 201);
  ASSERT_EQ(post_document({{"title", "house"}}).status, 201);
  ASSERT_EQ(post_document({{"title", "B"}, {"pet_id", "PB"}}).status, 201);
  struct Case {
    std::string query;
    std::vector<std::string> titles;
  };
  // An empty pet_id acts like no filter, unknown parameters are ignored, and every result is
  // newest first.
  const std::vector<Case> cases = {
      {"", {"B", "house", "A"}},      {"?pet_id=", {"B", "house", "A"}},
      {"?pet_id=PA", {"house", "A"}}, {"?pet_id=PB&other=1", {"B", "house"}},
      {"?pet_id=nobody", {"house"}},
  };
  for (const auto& c : cases) EXPECT_EQ(titles("/api/v1/documents" + c.query), c.titles) << c.query;
  // Giving pet_id twice is rejected rather than taking either value.
  EXPECT_EQ(srv_.get("/api/v1/documents?pet_id=PA&pet_id=PB").status, 400);
}

// Removing the document record must not remove the uploaded file, which is still served with its
// original bytes.
TEST_F(ClinicsDocsTest, DeletingADocumentKeepsItsFile) {
  auto up = srv_.upload("/api/v1/uploads", "file", "cert.pdf", "%PDF-1.4 test", "application/pdf");
  ASSERT_EQ(up.status, 201) << up.body;
  const std::string url = up.json()["url"];
  auto doc = post_document({{"file_url", url}});
  ASSERT_EQ(doc.status, 201) << doc.body;
  EXPECT_EQ(srv_.del("/api/v1/documents/" + doc.json()["id"].get<std::string>()).status, 204);
  auto file = srv_.get(url);
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, "%PDF-1.4 test");
}

}  // namespace
}  // namespace tavvik
