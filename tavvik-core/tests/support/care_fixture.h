#pragma once
// A server with a pinned clock and helpers to seed pets, schedules and stock,
// shared by the care schedule, inventory and reminder scan tests.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"

#include "support/clocked_server_fixture.h"
#include "support/test_server.h"

namespace tavvik::test {

class CareFixture : public ClockedServerFixture {
 protected:
  CareFixture() { set_today("2025-03-10"); }

  void set_local_date(const std::string& date) { fake_->set_local_date(util::parse_date(date)); }
  // Moves time on by one millisecond, so rows written next sort as newer.
  void tick() { fake_->advance_ms(1); }

  void add_pet(const std::string& id, const std::string& name = "Momo",
               const std::string& birth = "NULL", const std::string& adoption = "NULL",
               const std::string& status = "active", const std::string& deleted_at = "NULL") {
    db_.insert_pet(id, name, status, deleted_at, birth, adoption);
  }

  // POST /schedules with the base body overridden by `extra`; expects 201.
  json::Json create_schedule(const json::Json& extra) {
    json::Json body = {{"title", "驅蟲"},
                       {"category", "deworming"},
                       {"interval_days", 7},
                       {"next_due_date", "2025-03-01"}};
    for (const auto& [k, v] : extra.items()) body[k] = v;
    auto r = srv_.post("/api/v1/schedules", body.dump());
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json();
  }

  json::Json create_item(const json::Json& extra) {
    json::Json body = {{"name", "貓砂"}, {"category", "litter"}, {"quantity", 10}, {"unit", "包"}};
    for (const auto& [k, v] : extra.items()) body[k] = v;
    auto r = srv_.post("/api/v1/inventory", body.dump());
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json();
  }

  HttpResult complete(const std::string& id, const json::Json& body = json::Json::object()) {
    tick();
    return srv_.post("/api/v1/schedules/" + id + "/complete", body.dump());
  }

  json::Json complete_ok(const std::string& id, const json::Json& body = json::Json::object()) {
    auto r = complete(id, body);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }

  // The keys appear in this order in the raw reply (parsed JSON sorts them).
  static void expect_key_order(const std::string& raw, const std::vector<std::string>& keys) {
    std::size_t pos = 0;
    for (const auto& k : keys) {
      const auto at = raw.find("\"" + k + "\":", pos);
      ASSERT_NE(at, std::string::npos) << k << " in " << raw;
      pos = at;
    }
  }
};

}  // namespace tavvik::test
