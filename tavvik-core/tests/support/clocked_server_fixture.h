#pragma once
// A server on a fake clock with a direct handle on its database, and the
// checks the API tests share.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"

#include "support/fake_clock.h"
#include "support/test_server.h"

namespace tavvik::test {

class ClockedServerFixture : public ::testing::Test {
 protected:
  explicit ClockedServerFixture(std::int64_t now_ms = 0)
      : fake_(std::make_shared<util::FakeClock>(now_ms)), clock_(fake_), db_(srv_.data_dir()) {}

  // Noon UTC of the day; the local date follows it.
  void set_today(const std::string& date) {
    const auto d = util::parse_date(date);
    ASSERT_TRUE(d) << date;
    fake_->set_now_ms(util::days_from_civil(*d) * 86'400'000 + 12 * 3'600'000);
    fake_->set_local_date(std::nullopt);
  }

  static void expect_error(const HttpResult& r, int status, const std::string& code,
                           const std::string& message) {
    EXPECT_EQ(r.status, status) << r.body;
    auto j = r.json();
    EXPECT_EQ(j["error"]["code"], code) << r.body;
    EXPECT_EQ(j["error"]["message"], message) << r.body;
  }

  // One row as a JSON object of the named columns.
  json::Json row(const std::string& table, const std::vector<std::string>& cols,
                 const std::string& where) {
    std::string sql = "SELECT json_object(";
    for (std::size_t i = 0; i < cols.size(); ++i) {
      if (i) sql += ", ";
      sql += "'" + cols[i] + "', " + cols[i];
    }
    sql += ") FROM " + table + " WHERE " + where;
    return json::Json::parse(db_.scalar(sql), nullptr, false);
  }

  TestServer srv_;
  std::shared_ptr<util::FakeClock> fake_;
  util::ScopedClock clock_;
  DirectDb db_;
};

}  // namespace tavvik::test
