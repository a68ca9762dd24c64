// The due-reminder scan: due schedules, low stock and anniversaries, each
// recorded and reported once, through POST /notifications/scan-due and the
// service the desktop loop calls.

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tavvik/services/notifications.h"

#include "support/care_fixture.h"

namespace {

using tavvik::json::Json;
using tavvik::test::CareFixture;
namespace notifications = tavvik::services::notifications;

// This is the title expected on every scan that reports something.
constexpr const char* kTitle = "苔原筆記 Fernwhist 照護提醒";

// scan() expects HTTP 200 and parses the body. body() turns a null answer into the text "null" so
// that tests compare strings. logs() counts every notification_logs row, one per reported event.
class NotificationScan : public CareFixture {
 protected:
  Json scan() {
    auto r = srv_.post_empty("/api/v1/notifications/scan-due");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
  std::string body() {
    auto j = scan();
    return j.is_null() ? std::string("null") : j["body"].get<std::string>();
  }
  long long logs() { return db_.count("SELECT COUNT(*) FROM notification_logs"); }
};

// With the fixture date, 2025-03-10 by the other tests, the schedule is a day early, stock is
// above its threshold, and the birthday is months away, so the raw body is "null" and nothing is
// logged.
TEST_F(NotificationScan, NothingToTellAnswersNull) {
  add_pet("P1", "Momo", "'2020-06-01'");
  create_schedule({{"next_due_date", "2025-03-11"}});
  create_item({{"quantity", 2}, {"low_stock_threshold", 1}});
  auto r = srv_.post_empty("/api/v1/notifications/scan-due");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "null");
  EXPECT_EQ(logs(), 0);
}

// Only enabled, undeleted schedules due on or before today whose pet is not soft-deleted are
// reported. Schedules without a pet carry the household-wide label in place of a name.
TEST_F(NotificationScan, DueSchedulesAreToldOncePerDayAndVersion) {
  add_pet("P1", "Momo");
  add_pet("P2", "Gone", "NULL", "NULL", "active", "'2025-01-01T00:00:00.000Z'");
  const std::string mine =
      create_schedule({{"pet_id", "P1"}, {"title", "驅蟲"}, {"next_due_date", "2025-03-10"}})["id"];
  const std::string shared =
      create_schedule({{"title", "換貓砂"}, {"next_due_date", "2025-03-03"}})["id"];
  create_schedule({{"pet_id", "P2"}, {"next_due_date", "2025-03-01"}});  // pet soft-deleted
  create_schedule({{"next_due_date", "2025-03-11"}});                    // not yet due
  const std::string off = create_schedule({{"next_due_date", "2025-03-01"}})["id"];
  srv_.patch("/api/v1/schedules/" + off, R"({"enabled":false})");
  const std::string gone = create_schedule({{"next_due_date", "2025-03-01"}})["id"];
  srv_.del("/api/v1/schedules/" + gone);

  auto first = scan();
  ASSERT_TRUE(first.is_object()) << first;
  EXPECT_EQ(first["title"], kTitle);
  // Two of the six created schedules qualify, listed by due date ascending (03-03 before 03-10).
  EXPECT_EQ(first["body"], "待辦護理 (2)：全家庭・換貓砂、Momo・驅蟲");
  EXPECT_EQ(first["due_schedules_count"], 2);
  EXPECT_EQ(first["low_stock_count"], 0);
  EXPECT_EQ(first["anniversary_count"], 0);
  // The dedupe key is schedule:<id>:<due date>:v1:D0:<today>, so the same due date on the same day
  // matches an existing row.
  EXPECT_EQ(db_.scalar("SELECT dedupe_key FROM notification_logs WHERE event_type = "
                       "'schedule_due' AND payload_json LIKE '%換貓砂%'"),
            "schedule:" + shared + ":2025-03-03:v1:D0:2025-03-10");
  EXPECT_EQ(db_.scalar("SELECT payload_json FROM notification_logs WHERE dedupe_key LIKE '%" +
                       mine + "%'"),
            "{\"due_date\":\"2025-03-10\",\"schedule_id\":\"" + mine + "\",\"title\":\"驅蟲\"}");
  // Each logged row is marked sent with no channel and an 8-character lowercase hex token; the
  // GLOB rejects any non-hex character.
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM notification_logs WHERE status = 'sent' AND "
                      "channel_id IS NULL AND length(short_token) = 8 AND "
                      "short_token NOT GLOB '*[^0-9a-f]*'"),
            2);

  // A second scan the same day finds both keys already present and reports nothing.
  EXPECT_EQ(body(), "null");
  // A moved due date gives a new key, so the same day reports the schedule again.
  srv_.patch("/api/v1/schedules/" + mine, R"({"next_due_date":"2025-03-09"})");
  EXPECT_EQ(body(), "待辦護理 (1)：Momo・驅蟲");
  EXPECT_EQ(body(), "null");
  // Still due the next day: told again, under that day's key.
  set_today("2025-03-11");
  // The 03-11 schedule is now due, and all three are listed by due date: 03-03, 03-09, 03-11.
  EXPECT_EQ(body(), "待辦護理 (3)：全家庭・換貓砂、Momo・驅蟲、全家庭・驅蟲");
  EXPECT_EQ(body(), "null");
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM notification_logs WHERE dedupe_key = 'schedule:" +
                      shared + ":2025-03-03:v1:D0:2025-03-11'"),
            1);
}

// The due payload is written as text: it must come out as the JSON library
// writes the same object, escapes and replaced bytes included.
TEST_F(NotificationScan, DuePayloadsEscapeTitlesAsTheJsonLibraryDoes) {
  // The titles cover quotes, a backslash, control characters, an emoji and a lone 0xff byte that
  // is not valid UTF-8.
  const std::vector<std::string> titles = {"say \"hi\" \\ now", "line\nbreak\ttab\x01", "餵藥 💊",
                                           "bad \xff byte"};
  for (std::size_t i = 0; i < titles.size(); ++i) {
    // Distinct due dates 03-01..03-04 let the second loop find each row by its date.
    const std::string id = create_schedule({{"next_due_date", "2025-03-0" + std::to_string(i + 1)},
                                            {"title", "t" + std::to_string(i)}})["id"];
    // Written straight to the row: the API refuses text that is not UTF-8.
    std::string quoted;
    // Single quotes are doubled for the SQL literal; none of these titles contain one.
    for (char c : titles[i]) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    db_.exec("UPDATE care_schedules SET title = '" + quoted + "' WHERE id = '" + id + "'");
  }
  ASSERT_TRUE(scan().is_object());
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const std::string due = "2025-03-0" + std::to_string(i + 1);
    const std::string id =
        db_.scalar("SELECT id FROM care_schedules WHERE next_due_date = '" + due + "'");
    // The object dumps with keys sorted, and the library's replace handler substitutes invalid
    // bytes, as the stored payload must.
    const Json expected = {{"due_date", due}, {"schedule_id", id}, {"title", titles[i]}};
    EXPECT_EQ(db_.scalar("SELECT payload_json FROM notification_logs WHERE dedupe_key LIKE '%" +
                         id + "%'"),
              expected.dump(-1, ' ', false, Json::error_handler_t::replace))
        << i;
  }
}

// Five schedules are due but only three are named. Items count as low when quantity <= threshold,
// so 1<=1, 2.5<=3 and 0<=1 qualify, while 5>1 and the deleted item do not. Here the two smallest
// quantities are the ones named.
TEST_F(NotificationScan, ListsAreCutToThreeDueAndTwoLowLabels) {
  for (const char* title : {"a", "b", "c", "d", "e"}) {
    // This maps 'a'..'e' to days '1'..'5'.
    const char day = static_cast<char>('1' + (title[0] - 'a'));
    create_schedule({{"title", title}, {"next_due_date", std::string("2025-03-0") + day}});
  }
  create_item({{"name", "貓砂"}, {"quantity", 1}, {"low_stock_threshold", 1}, {"unit", "包"}});
  create_item({{"name", "罐頭"}, {"quantity", 2.5}, {"low_stock_threshold", 3}, {"unit", "罐"}});
  create_item({{"name", "藥"}, {"quantity", 0}, {"low_stock_threshold", 1}, {"unit", "顆"}});
  create_item({{"name", "夠用"}, {"quantity", 5}, {"low_stock_threshold", 1}});
  const std::string deleted = create_item({{"name", "舊品"}, {"quantity", 0}})["id"];
  srv_.del("/api/v1/inventory/" + deleted);

  auto r = scan();
  EXPECT_EQ(
      r["body"],
      "待辦護理 (5)：全家庭・a、全家庭・b、全家庭・c；低庫存 (3)：藥（剩 0 顆）、貓砂（剩 1 包）");
  EXPECT_EQ(r["low_stock_count"], 3);
  // The item cut from the body is still logged, with quantity 2.5 written as a number; SQLite
  // concatenation builds the expected text around the row's id.
  EXPECT_EQ(db_.scalar("SELECT payload_json FROM notification_logs WHERE payload_json LIKE "
                       "'%罐頭%'"),
            db_.scalar("SELECT '{\"inventory_id\":\"' || id || "
                       "'\",\"name\":\"罐頭\",\"quantity\":2.5,\"unit\":\"罐\"}' "
                       "FROM inventory_items WHERE name = '罐頭'"));
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM notification_logs WHERE payload_json LIKE '%舊品%'"),
            0);
}

// An anniversary is reported today (D0, with "!") or tomorrow (D-1) with its age in years. Dates
// not zero-padded are ignored, a timestamp counts by its date part, and age 0 or a future date
// gives nothing. On 2024-03-01 the leap-day birthday has already passed.
TEST_F(NotificationScan, AnniversariesFollowTheLocalDate) {
  struct Case {
    std::string local_date;
    std::string birth;
    std::string adoption;
    std::string body;  // "null" when nothing is due
  };
  const std::vector<Case> cases = {
      {"2025-03-10", "'2022-03-10'", "NULL", "🎂 今天是 Momo 的 3 歲生日！"},
      {"2025-03-10", "NULL", "'2020-03-11'", "🏠 明天是 Momo 到家滿 5 週年紀念日"},
      {"2025-03-10", "'2024-03-11'", "'2019-03-10'",
       "🎂 明天是 Momo 的 1 歲生日、🏠 今天是 Momo 到家滿 6 週年紀念日！"},
      {"2025-03-10", "'2021-03-10'", "'2021-03-10'",
       "🎂 今天是 Momo 的 4 歲生日！、🏠 今天是 Momo 到家滿 4 週年紀念日！"},
      {"2025-03-10", "'2021-03-10T08:00:00Z'", "NULL", "🎂 今天是 Momo 的 4 歲生日！"},
      {"2025-03-10", "'2021-3-10'", "'2021-3-11'", "null"},
      {"2025-03-10", "'2025-03-10'", "'2026-03-11'", "null"},  // this year, and the future
      {"2025-12-31", "'2020-01-01'", "NULL", "🎂 明天是 Momo 的 6 歲生日"},
      // 29 February falls on 1 March in a common year, as on the calendar
      {"2023-02-28", "'2020-02-29'", "NULL", "🎂 明天是 Momo 的 3 歲生日"},
      {"2023-03-01", "'2020-02-29'", "NULL", "🎂 今天是 Momo 的 3 歲生日！"},
      {"2024-02-28", "'2020-02-29'", "NULL", "🎂 明天是 Momo 的 4 歲生日"},
      {"2024-02-29", "'2020-02-29'", "NULL", "🎂 今天是 Momo 的 4 歲生日！"},
      {"2024-03-01", "'2020-02-29'", "NULL", "null"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Clearing pets and logs stops an earlier case's keys from suppressing this one, and each case
    // also gets a fresh pet id.
    db_.exec("DELETE FROM pets");
    db_.exec("DELETE FROM notification_logs");
    // The UTC date stays apart from the local one: only the local one counts.
    set_today("2022-07-15");
    set_local_date(c.local_date);
    add_pet("P" + std::to_string(++n), "Momo", c.birth, c.adoption);
    EXPECT_EQ(body(), c.body) << c.local_date << " " << c.birth << " " << c.adoption;
    // The repeat scan must be suppressed by the key the first one wrote.
    EXPECT_EQ(body(), "null");
  }
}

// The key carries the anniversary's calendar year, so the D-1 birthday on 2025-12-31 is keyed 2026
// with age 6, and today's adoption is keyed 2025 with age 3. The archived and soft-deleted pets
// add nothing, so both events are P1's.
TEST_F(NotificationScan, AnniversaryKeysCarryTheCalendarYearAndPayloadsTheAge) {
  set_local_date("2025-12-31");
  add_pet("P1", "Momo", "'2020-01-01'", "'2022-12-31'");
  add_pet("P2", "Old", "'2010-12-31'", "NULL", "archived");
  add_pet("P3", "Gone", "'2010-12-31'", "NULL", "active", "'2025-01-01T00:00:00.000Z'");
  auto r = scan();
  EXPECT_EQ(r["anniversary_count"], 2);
  EXPECT_EQ(db_.scalar("SELECT event_type || ' ' || payload_json FROM notification_logs WHERE "
                       "dedupe_key = 'anniversary:birthday:P1:2026:D-1'"),
            "birthday_reminder {\"day_tag\":\"D-1\",\"kind\":\"birthday\",\"pet_id\":\"P1\","
            "\"pet_name\":\"Momo\",\"year\":6}");
  EXPECT_EQ(db_.scalar("SELECT event_type || ' ' || payload_json FROM notification_logs WHERE "
                       "dedupe_key = 'anniversary:adoption:P1:2025:D0'"),
            "adoption_reminder {\"day_tag\":\"D0\",\"kind\":\"adoption\",\"pet_id\":\"P1\","
            "\"pet_name\":\"Momo\",\"year\":3}");
}

TEST_F(NotificationScan, BodyJoinsAnniversariesDueAndLowStock) {
  add_pet("P1", "Momo", "'2022-03-10'");
  add_pet("P2", "Lulu");
  create_schedule({{"pet_id", "P1"}, {"title", "驅蟲"}, {"next_due_date", "2025-03-01"}});
  create_schedule({{"title", "換貓砂"}, {"next_due_date", "2025-03-02"}});
  create_schedule({{"pet_id", "P2"}, {"title", "刷牙"}, {"next_due_date", "2025-03-03"}});
  create_schedule({{"pet_id", "P2"}, {"title", "剪指甲"}, {"next_due_date", "2025-03-04"}});
  create_item({{"name", "貓砂"}, {"quantity", 1}, {"unit", "包"}});
  auto r = scan();
  // dump() sorts keys, so this checks content only. The body puts anniversaries first, then due
  // schedules, then low stock.
  EXPECT_EQ(r.dump(),
            Json({{"anniversary_count", 1},
                  {"body",
                   "🎂 今天是 Momo 的 3 歲生日！；待辦護理 (4)：Momo・驅蟲、全家庭・換貓砂、"
                   "Lulu・刷牙；低庫存 (1)：貓砂（剩 1 包）"},
                  {"due_schedules_count", 4},
                  {"low_stock_count", 1},
                  {"title", kTitle}})
                .dump());
  const std::string raw = srv_.post_empty("/api/v1/notifications/scan-due").body;
  EXPECT_EQ(raw, "null");
  // Members in their documented order.
  add_pet("P3", "Kiki", "'2021-03-10'");
  // The raw text checks wire order: title, body, due_schedules_count, low_stock_count,
  // anniversary_count.
  EXPECT_EQ(srv_.post_empty("/api/v1/notifications/scan-due").body,
            std::string("{\"title\":\"") + kTitle +
                "\",\"body\":\"🎂 今天是 Kiki 的 4 歲生日！\",\"due_schedules_count\":0,"
                "\"low_stock_count\":0,\"anniversary_count\":1}");
}

TEST_F(NotificationScan, ShortTokenClashDrawsAgain) {
  create_schedule({{"next_due_date", "2025-03-01"}});
  create_schedule({{"next_due_date", "2025-03-02"}});
  std::vector<std::string> tokens = {"0000aaaa", "0000aaaa", "0000aaaa", "0000bbbb"};
  std::size_t next = 0;
  // The injected generator replays tokens. The first 0000aaaa is taken, the two repeats clash and
  // are redrawn, and 0000bbbb fills the second row, so all four are drawn.
  auto pending =
      notifications::scan_due_notifications(srv_.state(), [&] { return tokens.at(next++); });
  ASSERT_TRUE(pending) << pending.error().debug_text();
  // The call succeeded and something was reported.
  ASSERT_TRUE(*pending);
  EXPECT_EQ((*pending)->due_schedules_count, 2u);
  EXPECT_EQ(db_.scalar("SELECT group_concat(short_token) FROM "
                       "(SELECT short_token FROM notification_logs ORDER BY short_token)"),
            "0000aaaa,0000bbbb");
}

// Tokens come out of a batch of random bytes: across refills and threads
// none may be handed out twice or come out malformed.
TEST(ShortToken, EightLowerHexDigitsNeverRepeatedAcrossDrawsAndThreads) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 150;  // two refills of each thread's batch and a part
  std::vector<std::vector<std::string>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread writes only its own vector, so no locking is needed until the join.
    threads.emplace_back([&drawn, t] {
      for (int i = 0; i < kPerThread; ++i) drawn[t].push_back(notifications::short_token_8());
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::string> seen;
  for (const auto& tokens : drawn) {
    for (const auto& token : tokens) {
      ASSERT_EQ(token.size(), 8u) << token;
      ASSERT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
      seen.insert(token);
    }
  }
  // 600 draws of 32 bits repeat by chance about once in twenty thousand runs.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

// Six due schedules, three items at quantity 0 and one birthday make 10 events. The totals across
// six concurrent scans must be exactly 10, with 10 log rows and no failed scan, so each event is
// claimed by one scan.
TEST_F(NotificationScan, ConcurrentScansTellEachEventOnce) {
  add_pet("P1", "Momo", "'2022-03-10'");
  for (int i = 1; i <= 6; ++i) {
    create_schedule({{"next_due_date", "2025-03-0" + std::to_string(i)}});
  }
  for (int i = 0; i < 3; ++i) create_item({{"quantity", 0}});
  // These are atomic because every thread adds to them concurrently.
  std::atomic<std::uint64_t> told{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      auto r = notifications::scan_due_notifications(srv_.state());
      if (!r) {
        ++failures;
        return;
      }
      if (*r) told += (*r)->due_schedules_count + (*r)->low_stock_count + (*r)->anniversary_count;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(told.load(), 10u);
  EXPECT_EQ(logs(), 10);
}

}  // namespace
