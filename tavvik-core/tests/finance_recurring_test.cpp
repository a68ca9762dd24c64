// Recurring-expense templates and their postings, spoken to over HTTP with
// the clock pinned.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <future>
#include <gtest/gtest.h>

#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"

#include "support/fake_clock.h"
#include "support/test_server.h"

namespace tavvik {
namespace {

using json::Json;
using test::DirectDb;
using test::HttpResult;
using test::TestServer;

// Every date in these tests is an offset from this pinned day, reached through day() below, and
// the fake clock is set to this day's noon.
constexpr util::Date kToday{2025, 6, 15};

// Turns a civil date into milliseconds: the day count times 86,400,000 ms per day, plus 43,200,000
// ms, which is twelve hours into that day.
std::int64_t noon_of(const util::Date& d) {
  return util::days_from_civil(d) * 86'400'000 + 43'200'000;
}

// Formats kToday moved by offset days, so day(-3) is 2025-06-12 and day(1) is 2025-06-16; tests
// compare these strings with stored and posted dates.
std::string day(int offset) { return util::format_date(util::add_days(kToday, offset)); }

// Members are built in declaration order, so clock_ exists before srv starts and is destroyed
// after it, and db can open srv.data_dir() only because srv is built first.
class RecurringApi : public ::testing::Test {
 protected:
  util::ScopedClock clock_{std::make_shared<util::FakeClock>(noon_of(kToday))};
  TestServer srv;
  DirectDb db{srv.data_dir()};

  // Fills only the keys the caller left out, so a key given as null is sent as null; currency has
  // no default, so create_ok({}) sends no currency at all.
  Json create_ok(Json body) {
    if (!body.contains("category")) body["category"] = "other";
    if (!body.contains("item_name")) body["item_name"] = "Insurance";
    if (!body.contains("amount_minor")) body["amount_minor"] = 1000;
    if (!body.contains("interval_days")) body["interval_days"] = 30;
    if (!body.contains("next_due_date")) body["next_due_date"] = day(0);
    auto r = srv.post("/api/v1/recurring-expenses", body.dump());
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json();
  }

  // Runs one catch-up pass over the due templates and returns its reply, which holds
  // processed_count and created_expense_ids.
  Json process_due() {
    auto r = srv.post_empty("/api/v1/recurring-expenses/process-due");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }

  // Reads the stored due date straight from the table, so it also sees disabled or deleted
  // templates and values the API would not return.
  std::string next_due(const Json& tpl) {
    return db.scalar("SELECT next_due_date FROM recurring_expenses WHERE id = '" +
                     tpl["id"].get<std::string>() + "'");
  }

  // The dates posted for `item`, oldest first.
  std::vector<std::string> posted_dates(const std::string& item) {
    std::vector<std::string> out;
    auto list = srv.get("/api/v1/expenses").json();
    for (const auto& e : list) {
      // The expense list is read newest first, and inserting each match at the front reverses it
      // into oldest first; names must match exactly, so each test gives its templates distinct
      // names.
      if (e["item_name"] == item) out.insert(out.begin(), e["expense_date"].get<std::string>());
    }
    return out;
  }

  // Reads the message from the JSON error envelope, which the plain-text 422 rejections do not
  // have.
  static std::string message(const HttpResult& r) { return r.json()["error"]["message"]; }
};

TEST_F(RecurringApi, CreateNormalisesAndBoundsTheTemplate) {
  // The name is padded with ASCII spaces and U+3000, the currency is lower case, the amount is
  // negative, the interval is 0, and "extra" is a key a template does not have.
  auto r = srv.post("/api/v1/recurring-expenses",
                    R"({"category":"medical","item_name":"  Pet insurance\u3000","currency":"usd",)"
                    R"("amount_minor":-5,"interval_days":0,"next_due_date":"2025-07-01",)"
                    R"("vendor":" Acme ","notes":"n","extra":1})");
  ASSERT_EQ(r.status, 201) << r.body;
  // Each find starts at the previous match, so a key that appears only before an earlier one fails
  // the ASSERT; the raw text is checked because it keeps the order a parsed object may not.
  const std::vector<std::string> order = {
      "id",           "pet_id",        "category",      "item_name", "currency",
      "amount_minor", "interval_days", "next_due_date", "vendor",    "enabled",
      "notes",        "created_at",    "updated_at"};
  std::size_t pos = 0;
  for (const auto& k : order) {
    auto at = r.body.find("\"" + k + "\":", pos);
    ASSERT_NE(at, std::string::npos) << k << " missing or out of order";
    pos = at;
  }
  const Json j = r.json();
  // Exactly thirteen keys, so the unknown "extra" key is dropped rather than echoed.
  EXPECT_EQ(j.size(), order.size());
  EXPECT_EQ(j["item_name"], "Pet insurance");
  EXPECT_EQ(j["currency"], "USD");
  // The negative amount is raised to 0 and the interval of 0 to 1, while the vendor keeps its
  // spaces and enabled comes back as the integer 1 rather than a boolean.
  EXPECT_EQ(j["amount_minor"], 0);
  EXPECT_EQ(j["interval_days"], 1);
  EXPECT_EQ(j["vendor"], " Acme ");
  EXPECT_TRUE(j["enabled"].is_number_integer());
  EXPECT_EQ(j["enabled"], 1);
  EXPECT_TRUE(j["pet_id"].is_null());

  // Without a currency: TWD, not the base currency; spaces are kept.
  EXPECT_EQ(create_ok({{"currency", nullptr}})["currency"], "TWD");
  EXPECT_EQ(create_ok({})["currency"], "TWD");
  EXPECT_EQ(create_ok({{"currency", " jpy"}})["currency"], " JPY");
  // The interval is bounded above too.
  EXPECT_EQ(create_ok({{"interval_days", 100000}})["interval_days"], 3650);
}

TEST_F(RecurringApi, CreateRefusesBadTemplatesAndWritesNothing) {
  struct Case {
    const char* body;
    int status;
    const char* text;  // the message, or the start of the plain-text rejection
  };
  // The first case has both a bad category and a blank name and gets the category message, so
  // templates check the category first; every case sends "x" as the due date, and the last one
  // still reaches the database, so the date's form is not checked on create.
  const Case cases[] = {
      {R"({"category":"food","item_name":" ","amount_minor":1,"interval_days":1,"next_due_date":"x"})",
       400, "無效的帳目分類"},
      {R"({"category":"other","item_name":" \u3000 ","amount_minor":1,"interval_days":1,"next_due_date":"x"})",
       400, "請輸入定期支出名稱"},
      {R"({"category":"other","item_name":"a","amount_minor":1,"next_due_date":"x"})", 422,
       "Failed to deserialize"},
      {R"({"category":"other","item_name":"a","amount_minor":1.5,"interval_days":1,"next_due_date":"x"})",
       422, "Failed to deserialize"},
      {R"({"pet_id":"ghost","category":"other","item_name":"a","amount_minor":1,"interval_days":1,"next_due_date":"x"})",
       500, "資料庫操作發生錯誤"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = srv.post("/api/v1/recurring-expenses", c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    // The 422 rejections are plain text, so only their start is compared; the others carry the
    // JSON error envelope read by message().
    if (c.status == 422) {
      EXPECT_TRUE(r.body.starts_with(c.text)) << r.body;
    } else {
      EXPECT_EQ(message(r), c.text);
    }
  }
  // The unknown pet's database error also leaves no row behind.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM recurring_expenses"), 0);
}

TEST_F(RecurringApi, ListsLiveTemplatesByNextDueDate) {
  // late is disabled and gone is deleted below; the list keeps the disabled one, drops the deleted
  // one, and sorts by due date ascending, so early at day -3 comes before late at day 40.
  const Json late = create_ok({{"item_name", "late"}, {"next_due_date", day(40)}});
  const Json early = create_ok({{"item_name", "early"}, {"next_due_date", day(-3)}});
  const Json gone = create_ok({{"item_name", "gone"}, {"next_due_date", day(1)}});
  db.exec("UPDATE recurring_expenses SET enabled = 0 WHERE id = '" + late["id"].get<std::string>() +
          "'");
  EXPECT_EQ(srv.del("/api/v1/recurring-expenses/" + gone["id"].get<std::string>()).status, 204);
  auto list = srv.get("/api/v1/recurring-expenses").json();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["item_name"], "early");
  EXPECT_EQ(list[1]["item_name"], "late");
  EXPECT_EQ(list[1]["enabled"], 0);  // disabled templates are listed
}

TEST_F(RecurringApi, CatchUpPostsEachMissedDateOnce) {
  struct Case {
    const char* name;
    int first_due;  // days from today
    int interval;
    std::vector<int> first_call;  // offsets of the posted dates
    int next_after_first;
    std::vector<int> second_call;
    int next_after_second;
  };
  // Due dates are first_due plus whole intervals up to today: forty days behind weekly gives -40
  // through -5 and leaves 2 as next; the twenty-interval case has 21 due dates, -200 to 0, of
  // which the first call posts twelve and leaves -80, and the second posts the other nine and
  // moves to 10.
  const Case cases[] = {
      {"due today", 0, 30, {0}, 30, {}, 30},
      {"forty days behind, weekly", -40, 7, {-40, -33, -26, -19, -12, -5}, 2, {}, 2},
      {"twenty intervals behind: twelve, then the rest",
       -200,
       10,
       {-200, -190, -180, -170, -160, -150, -140, -130, -120, -110, -100, -90},
       -80,
       {-80, -70, -60, -50, -40, -30, -20, -10, 0},
       10},
      {"due tomorrow", 1, 30, {}, 1, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json tpl = create_ok({{"item_name", c.name},
                                {"next_due_date", day(c.first_due)},
                                {"interval_days", c.interval}});
    // The second call checks that dates posted by the first are not posted again and that a
    // template not yet due is left alone.
    for (int call = 0; call < 2; ++call) {
      const auto& expected = call == 0 ? c.first_call : c.second_call;
      const Json out = process_due();
      EXPECT_EQ(out["processed_count"], expected.size());
      EXPECT_EQ(out["created_expense_ids"].size(), expected.size());
      std::vector<std::string> want;
      for (int off : expected) want.push_back(day(off));
      auto got = posted_dates(c.name);
      // posted_dates returns every posting of this template from both calls, oldest first; keeping
      // only the last want.size() dates leaves what this call added, e.g. of 21 dates the last 9
      // belong to the second call, and an empty want clears got.
      got.erase(got.begin(), got.end() - static_cast<std::ptrdiff_t>(want.size()));
      EXPECT_EQ(got, want);
      EXPECT_EQ(next_due(tpl), day(call == 0 ? c.next_after_first : c.next_after_second));
    }
    // Deleting the template keeps each later case's counts to its own template.
    EXPECT_EQ(srv.del("/api/v1/recurring-expenses/" + tpl["id"].get<std::string>()).status, 204);
  }
}

TEST_F(RecurringApi, PostingsCopyTheTemplateAndFixTheRateAtPostingTime) {
  db.insert_pet("p1");
  create_ok({{"pet_id", "p1"},
             {"category", "medical"},
             {"item_name", "Vet plan"},
             {"currency", "USD"},
             {"amount_minor", 7},
             {"interval_days", 30},
             {"next_due_date", day(-31)},
             {"vendor", "Clinic"},
             {"notes", "monthly"}});
  // Due at day -31 with a 30-day interval, both -31 and -1 are due, hence two postings.
  const Json out = process_due();
  ASSERT_EQ(out["processed_count"], 2);
  for (const auto& id : out["created_expense_ids"]) {
    const std::string where = " FROM expenses WHERE id = '" + id.get<std::string>() + "'";
    // All fields joined with '|' in one string: quantity 1.0, no discount, net equal to the amount
    // 7, rate 32.5, and base 7 x 32.5 = 227.5 rounded to 228.
    EXPECT_EQ(db.scalar("SELECT status || '|' || category || '|' || item_name || '|' || quantity"
                        " || '|' || currency || '|' || original_amount_minor || '|' ||"
                        " discount_amount_minor || '|' || net_amount_minor || '|' ||"
                        " exchange_rate_to_base || '|' || base_net_amount_minor || '|' || pet_id"
                        " || '|' || vendor || '|' || notes" +
                        where),
              "paid|medical|Vet plan|1.0|USD|7|0|7|32.5|228|p1|Clinic|monthly");
    // SQLite gives 1 for a true comparison: the posting has no discount note and has not been
    // updated since it was made.
    EXPECT_EQ(db.scalar("SELECT discount_note IS NULL AND created_at = updated_at" + where), "1");
  }
  // Both postings of one call share one timestamp.
  EXPECT_EQ(db.count("SELECT COUNT(DISTINCT created_at) FROM expenses"), 1);
  // A later rate change leaves them as posted.
  srv.patch("/api/v1/settings/exchange-rates/override", R"({"currency":"USD","rate_to_base":40})");
  for (const auto& e : srv.get("/api/v1/expenses").json()) {
    EXPECT_EQ(e["effective_base_net_minor"], 228);
  }
}

TEST_F(RecurringApi, CatchUpSkipsDisabledAndDeletedTemplatesAndRepairsOddRows) {
  const Json off = create_ok({{"item_name", "off"}, {"next_due_date", day(-1)}});
  const Json gone = create_ok({{"item_name", "gone"}, {"next_due_date", day(-1)}});
  const Json odd =
      create_ok({{"item_name", "odd"}, {"next_due_date", "soon"}, {"interval_days", 5}});
  const Json zero = create_ok({{"item_name", "zero"}, {"next_due_date", day(-2)}});
  const Json huge = create_ok({{"item_name", "huge"}, {"next_due_date", day(-1)}});
  db.exec("UPDATE recurring_expenses SET enabled = 0 WHERE id = '" + off["id"].get<std::string>() +
          "'");
  srv.del("/api/v1/recurring-expenses/" + gone["id"].get<std::string>());
  // Rows from an import or a peer can hold intervals no write would store.
  db.exec("UPDATE recurring_expenses SET interval_days = 0 WHERE id = '" +
          zero["id"].get<std::string>() + "'");
  db.exec("UPDATE recurring_expenses SET interval_days = 99999999 WHERE id = '" +
          huge["id"].get<std::string>() + "'");
  // "soon" sorts after every date, so it is never due.
  const Json out = process_due();
  EXPECT_EQ(posted_dates("off"), std::vector<std::string>{});
  EXPECT_EQ(posted_dates("gone"), std::vector<std::string>{});
  // With interval 0 treated as one day, zero posts days -2, -1 and 0 and moves to day 1; huge
  // posts once and its interval is held to 3650 days, as on create.
  EXPECT_EQ(posted_dates("zero"), (std::vector<std::string>{day(-2), day(-1), day(0)}));
  EXPECT_EQ(next_due(zero), day(1));
  EXPECT_EQ(posted_dates("huge"), std::vector<std::string>{day(-1)});
  EXPECT_EQ(next_due(huge), day(-1 + 3650));
  EXPECT_EQ(next_due(odd), "soon");
  // Three postings for zero and one for huge; off, gone and odd add none.
  EXPECT_EQ(out["processed_count"], 4);

  // A due date that sorts before today but does not parse is posted today.
  db.exec("UPDATE recurring_expenses SET next_due_date = '2025-02-30' WHERE id = '" +
          odd["id"].get<std::string>() + "'");
  // As text, "2025-02-30" compares below "2025-06-15", so the template counts as due.
  EXPECT_EQ(process_due()["processed_count"], 1);
  EXPECT_EQ(posted_dates("odd"), std::vector<std::string>{day(0)});
  // The next date counts from today, not from the unparsable date: day 0 plus the 5-day interval.
  EXPECT_EQ(next_due(odd), day(5));
}

TEST_F(RecurringApi, ConcurrentCatchUpsPostEachDateOnce) {
  // a is due at -40, -30, -20, -10 and 0, five dates, and b at -3, -2, -1 and 0, four dates.
  create_ok({{"item_name", "a"}, {"next_due_date", day(-40)}, {"interval_days", 10}});
  create_ok({{"item_name", "b"}, {"next_due_date", day(-3)}, {"interval_days", 1}});
  std::vector<std::future<HttpResult>> calls;
  // Six passes race over the same templates; their counts must still add up to nine, so each due
  // date is claimed by exactly one pass.
  for (int i = 0; i < 6; ++i) {
    calls.push_back(std::async(std::launch::async, [this] {
      return srv.post_empty("/api/v1/recurring-expenses/process-due");
    }));
  }
  std::size_t total = 0;
  // Futures from std::async with launch::async wait in their destructor, so even if an ASSERT
  // returns early, every call finishes before srv is torn down.
  for (auto& f : calls) {
    auto r = f.get();
    ASSERT_EQ(r.status, 200) << r.body;
    total += r.json()["processed_count"].get<std::size_t>();
  }
  EXPECT_EQ(total, 9u);  // 5 for a, 4 for b
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM expenses"), 9);
  // Counts (item, date) pairs posted more than once; there must be none.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM (SELECT item_name, expense_date FROM expenses"
                     " GROUP BY 1, 2 HAVING COUNT(*) > 1)"),
            0);
}

TEST_F(RecurringApi, AFailedPostingPostsNothing) {
  const Json good =
      create_ok({{"item_name", "good"}, {"next_due_date", day(-2)}, {"interval_days", 1}});
  // A pet that is gone without the foreign key noticing (the direct
  // connection has foreign keys off): the posting's insert fails.
  db.exec(
      "INSERT INTO recurring_expenses (id, pet_id, category, item_name, currency, amount_minor,"
      " interval_days, next_due_date, enabled, created_at, updated_at) VALUES ('bad', 'ghost',"
      " 'other', 'bad', 'TWD', 100, 1, '" +
      day(-1) + "', 1, 'x', 'x')");
  auto r = srv.post_empty("/api/v1/recurring-expenses/process-due");
  // good alone would post three dates, but the failing insert for 'bad' leaves no expense at all
  // and neither due date moved, so one pass stands or falls as a whole.
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM expenses"), 0);
  EXPECT_EQ(next_due(good), day(-2));
  EXPECT_EQ(db.scalar("SELECT next_due_date FROM recurring_expenses WHERE id = 'bad'"), day(-1));
}

TEST_F(RecurringApi, RecordNowPostsTodayAndAdvancesFromTheOldDueDate) {
  // The template is due 92 days ahead and is disabled below, yet record-now still posts it.
  const Json future = create_ok({{"item_name", "future"},
                                 {"currency", "USD"},
                                 {"amount_minor", 7},
                                 {"next_due_date", day(92)},
                                 {"interval_days", 30}});
  db.exec("UPDATE recurring_expenses SET enabled = 0 WHERE id = '" +
          future["id"].get<std::string>() + "'");
  // The body is not JSON and the call still succeeds, so record-now does not read its body.
  auto r = srv.post("/api/v1/recurring-expenses/" + future["id"].get<std::string>() + "/record-now",
                    "not even json");
  ASSERT_EQ(r.status, 200) << r.body;
  const Json e = r.json();
  // The posting is dated today at the cache rate: 7 x 32.5 = 227.5, rounded to 228.
  EXPECT_EQ(e["expense_date"], day(0));
  EXPECT_EQ(e["status"], "paid");
  EXPECT_EQ(e["exchange_rate_to_base"], 32.5);
  EXPECT_EQ(e["base_net_amount_minor"], 228);
  EXPECT_EQ(e["effective_base_net_minor"], 228);
  EXPECT_EQ(e["base_currency"], "TWD");
  // The next date moves on from the old due date, 92 + 30 = 122, not from today.
  EXPECT_EQ(next_due(future), day(122));

  // A stored interval of 0 still moves the date by one day.
  db.exec("UPDATE recurring_expenses SET interval_days = 0 WHERE id = '" +
          future["id"].get<std::string>() + "'");
  srv.post_empty("/api/v1/recurring-expenses/" + future["id"].get<std::string>() + "/record-now");
  // 122 + 1 = 123, the stored 0 acting as one day.
  EXPECT_EQ(next_due(future), day(123));

  // Unknown and deleted templates.
  for (const std::string& id : {std::string("nope"), future["id"].get<std::string>()}) {
    if (id != "nope") {
      EXPECT_EQ(srv.del("/api/v1/recurring-expenses/" + id).status, 204);
    }
    auto missing = srv.post_empty("/api/v1/recurring-expenses/" + id + "/record-now");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(message(missing), "找不到該定期支出項目");
  }
  // The deleted template's postings stay; deleting it again is 404.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM expenses WHERE deleted_at IS NULL"), 2);
  auto again = srv.del("/api/v1/recurring-expenses/" + future["id"].get<std::string>());
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(message(again), "找不到該定期支出項目");
}

// The literal action path wins over the item path for every method.
TEST_F(RecurringApi, ProcessDuePathIsNeverTakenForAnId) {
  const Json tpl = create_ok({{"next_due_date", day(5)}});
  for (const char* method : {"GET", "DELETE", "PATCH", "PUT"}) {
    SCOPED_TRACE(method);
    auto r = srv.raw(method, "/api/v1/recurring-expenses/process-due", "", srv.auth_headers());
    EXPECT_EQ(r.status, 405) << r.body;
    EXPECT_EQ(r.header("Allow"), "POST");
  }
  // The POST still works and the template is still there, so the DELETE above did not treat
  // "process-due" as an id.
  EXPECT_EQ(srv.post_empty("/api/v1/recurring-expenses/process-due").status, 200);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM recurring_expenses WHERE deleted_at IS NULL"), 1);
  // An id is still an id on the other paths.
  auto r = srv.raw("GET", "/api/v1/recurring-expenses/" + tpl["id"].get<std::string>(), "",
                   srv.auth_headers());
  // The item path answers only DELETE, so a GET on a real id gets 405 with that Allow header.
  EXPECT_EQ(r.status, 405);
  EXPECT_EQ(r.header("Allow"), "DELETE");
}

}  // namespace
}  // namespace tavvik
