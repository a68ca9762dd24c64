// The due-reminder loop: first scan at once, one notification per new batch
// of events, summaries the service refuses recorded as failed, and a failing
// scan that does not end the loop.

#include "tavvik/services/due_reminder_loop.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"

#include "support/care_fixture.h"
#include "support/fake_clock.h"
#include "support/test_server.h"

namespace {

using namespace std::chrono_literals;
namespace notifications = tavvik::services::notifications;

constexpr const char* kTitle = "苔原筆記 Fernwhist 照護提醒";

// What the loop showed and how many scans it ran; waits are bounded only so
// that a broken loop fails the test instead of hanging it.
class Host {
 public:
  explicit Host(bool accept = true) : accept_(accept) {}

  notifications::ShowNotification show() {
    return [this](const std::string& title, const std::string& body) {
      {
        std::lock_guard lock(mutex_);
        shown_.emplace_back(title, body);
      }
      changed_.notify_all();
      return accept_;
    };
  }
  notifications::DueReminderLoopOptions options(std::chrono::milliseconds period) {
    notifications::DueReminderLoopOptions o;
    o.period = period;
    o.after_run = [this] {
      {
        std::lock_guard lock(mutex_);
        ++runs_;
      }
      changed_.notify_all();
    };
    return o;
  }
  // Returns the run count once it reaches `n`.
  int wait_runs(int n) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, 60s, [&] { return runs_ >= n; })) << "runs: " << runs_;
    return runs_;
  }
  // Returns once `n` notifications have been shown.
  void wait_shown(std::size_t n) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, 60s, [&] { return shown_.size() >= n; }))
        << "shown: " << shown_.size();
  }
  std::vector<std::pair<std::string, std::string>> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  bool accept_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int runs_ = 0;
  std::vector<std::pair<std::string, std::string>> shown_;
};

class DueReminderLoop : public tavvik::test::CareFixture {
 protected:
  long long logs(const std::string& status) {
    return db_.count("SELECT COUNT(*) FROM notification_logs WHERE status = '" + status + "'");
  }
};

TEST_F(DueReminderLoop, ShowsDueRemindersOnceAndOnlyNewOnesLater) {
  create_schedule({{"title", "驅蟲"}});
  Host host;
  {
    notifications::DueReminderLoop loop(srv_.state(), host.show(), host.options(5ms));
    const int before = host.wait_runs(3);
    ASSERT_EQ(host.shown().size(), 1u);
    EXPECT_EQ(host.shown()[0].first, kTitle);
    EXPECT_EQ(host.shown()[0].second, "待辦護理 (1)：全家庭・驅蟲");
    EXPECT_EQ(logs("sent"), 1);

    // A new event is told on a later tick, without the old one (a loaded
    // machine may need more than a few ticks before the scan sees it).
    create_schedule({{"title", "換貓砂"}, {"category", "litter"}});
    host.wait_shown(2);
    host.wait_runs(before + 3);
    ASSERT_EQ(host.shown().size(), 2u);
    EXPECT_EQ(host.shown()[1].second, "待辦護理 (1)：全家庭・換貓砂");
    EXPECT_EQ(logs("sent"), 2);
  }
}

TEST_F(DueReminderLoop, FirstScanRunsAtOnceAndRefusedSummariesAreMarkedFailed) {
  // Told before the loop starts: stays 'sent'.
  create_item({{"name", "藥"}, {"quantity", 0}, {"low_stock_threshold", 1}});
  ASSERT_EQ(srv_.post_empty("/api/v1/notifications/scan-due").status, 200);
  create_schedule({{"title", "驅蟲"}});
  add_pet("P1", "Momo", "'2020-03-10'");

  Host host(false);
  {
    // A period far beyond the test: only the immediate first tick runs, and
    // destruction must not wait for the next one.
    notifications::DueReminderLoop loop(srv_.state(), host.show(), host.options(1h));
    host.wait_runs(1);
  }
  ASSERT_EQ(host.shown().size(), 1u);
  EXPECT_EQ(host.shown()[0].second, "🎂 今天是 Momo 的 5 歲生日！；待辦護理 (1)：全家庭・驅蟲");
  EXPECT_EQ(logs("failed"), 2);
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM notification_logs WHERE status = 'sent' AND "
                      "event_type = 'low_stock'"),
            1);
  // Refused events are still recorded, so they are not told again.
  EXPECT_EQ(srv_.post_empty("/api/v1/notifications/scan-due").body, "null");
}

TEST(DueReminderLoopFailures, FailedScansAreLoggedAndTheLoopGoesOn) {
  tavvik::test::TempDir dir;
  tavvik::util::ScopedClock clock(std::make_shared<tavvik::util::FakeClock>(
      tavvik::util::days_from_civil(*tavvik::util::parse_date("2025-03-10")) * 86'400'000));
  tavvik::AppConfig config;
  config.data_dir = dir.path() / "data";
  auto state = tavvik::init_state(config);
  ASSERT_TRUE(state) << state.error().debug_text();
  tavvik::test::DirectDb db(config.data_dir);
  db.exec(
      "INSERT INTO care_schedules (id, title, category, interval_days, next_due_date, "
      "created_at, updated_at) VALUES ('S1', '驅蟲', 'deworming', 7, '2025-03-10', "
      "'2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z')");
  // Every scan now fails when it records the due schedule.
  db.exec("ALTER TABLE notification_logs RENAME TO notification_logs_away");

  Host host;
  testing::internal::CaptureStdout();
  std::string out;
  {
    notifications::DueReminderLoop loop(*state, host.show(), host.options(5ms));
    const int failed_runs = host.wait_runs(2);
    db.exec("ALTER TABLE notification_logs_away RENAME TO notification_logs");
    // A scan under way at the rename may still fail; a later one shows the task.
    host.wait_runs(failed_runs + 1);
    host.wait_shown(1);
    out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(host.shown().size(), 1u);
    EXPECT_EQ(host.shown()[0].second, "待辦護理 (1)：全家庭・驅蟲");
  }
  std::size_t warnings = 0;
  for (std::size_t at = 0;
       (at = out.find(" WARN Due notification scan error: ", at)) != std::string::npos; ++at) {
    ++warnings;
  }
  EXPECT_GE(warnings, 2u) << out;
  EXPECT_NE(out.find(" INFO Sending desktop notification: 待辦護理 (1)：全家庭・驅蟲\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM notification_logs WHERE status = 'sent'"), 1);
}

}  // namespace
