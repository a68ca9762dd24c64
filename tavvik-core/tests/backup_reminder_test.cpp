// The backup reminder: when it is due, and how it is switched.

#include <string>

#include <gtest/gtest.h>

#include "tavvik/backup/reminder.h"
#include "tavvik/util/clock.h"

#include "support/fake_clock.h"
#include "support/test_server.h"

namespace tavvik::test {
namespace {

// 2026-03-31T00:00:00.000Z
constexpr std::int64_t kNow = 1774915200000;
// 24 x 60 x 60 x 1000; 30 * kDayMs is the default period measured on the millisecond clock the
// cases use.
constexpr std::int64_t kDayMs = 86'400'000;

// The periods table pins parse_reminder_days: only a whole string of one optional sign and digits
// that fits is taken, zero and negatives included; padding, fractions, stray signs, overflow,
// empty text and no value at all give the default 30.
TEST(BackupReminderRules, StoredPeriodAndDueTime) {
  const struct {
    std::optional<std::string> stored;
    std::int64_t days;
  } periods[] = {
      {std::nullopt, 30}, {"7", 7},
      {"+7", 7},          {"-5", -5},
      {"0", 0},           {"", 30},
      {"abc", 30},        {" 7", 30},
      {"7 ", 30},         {"7.0", 30},
      {"+-7", 30},        {"+", 30},
      {"-", 30},          {"99999999999999999999", 30},
  };
  for (const auto& p : periods) {
    EXPECT_EQ(backup::parse_reminder_days(p.stored), p.days) << p.stored.value_or("<none>");
  }

  // The last backup exactly 30 days before kNow, from which the boundary cases count.
  const std::string at = util::format_iso_utc_ms(kNow - 30 * kDayMs);
  // Due once now minus the stored moment reaches the period in whole days, to the millisecond; a
  // stamp that cannot be read counts as due, while one in the future or a period no duration
  // reaches never is.
  const struct {
    std::int64_t days;
    std::string last;
    std::int64_t now;
    bool due;
  } cases[] = {
      {30, at, kNow, true},          // exactly the period
      {30, at, kNow - 1000, false},  // one second less
      {30, at, kNow - 1, false},
      {7, at, kNow, true},
      {30, util::format_iso_utc_ms(kNow + kDayMs), kNow, false},  // in the future
      {30, "yesterday", kNow, true},                              // unreadable
      // Any offset; 2026-03-01T08:00:00+08:00 is 2026-03-01T00:00:00Z.
      {30, "2026-03-01T08:00:00+08:00", kNow, true},
      {30, "2026-03-01T08:00:00+08:00", kNow - 1, false},
      // Sub-millisecond digits count: 0.5 ms short of the period.
      {30, "2026-03-01T00:00:00.0005Z", kNow, false},
      {30, "2026-03-01T00:00:00.0005Z", kNow + 1, true},
      // A period beyond any duration is never reached.
      {INT64_MAX, at, kNow, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backup::backup_is_due(c.days, c.last, c.now), c.due) << c.days << " " << c.last;
  }
}

// Through the HTTP API under a fake clock: the status follows whether a pet row exists, the stored
// period and the time of the last export.
TEST(BackupReminderApi, StatusFollowsPetsPeriodAndLastBackup) {
  auto clock = std::make_shared<util::FakeClock>(kNow);
  util::ScopedClock scoped(clock);
  TestServer srv;
  // Fresh journal without pets: not due.
  auto fresh = srv.get("/api/v1/backup/reminder-status");
  ASSERT_EQ(fresh.status, 200) << fresh.body;
  EXPECT_EQ(
      fresh.body,
      R"({"reminder_days":30,"last_backup_at":null,"disclaimer_accepted_at":null,"is_due":false,"restore_waiting":null})");
  EXPECT_EQ(srv.get("/api/v1/backup/reminder-status", false).status, 401);

  DirectDb db(srv.data_dir());
  // Every pet row counts, a soft-deleted one too.
  db.insert_pet("P1", "Mochi", "active", "'2026-01-01T00:00:00.000Z'");
  // One pet and no backup yet: due at once.
  EXPECT_EQ(srv.get("/api/v1/backup/reminder-status").json()["is_due"], true);

  // An export records the backup and ends the due state.
  ASSERT_EQ(srv.get("/api/v1/backup/export").status, 200);
  auto after = srv.get("/api/v1/backup/reminder-status").json();
  // The export stamps last_backup_at with the fake clock's moment in the ISO millisecond form.
  EXPECT_EQ(after["last_backup_at"], util::format_iso_utc_ms(kNow));
  EXPECT_EQ(after["is_due"], false);
  // One millisecond short of 30 days from the export it is not yet due; the next millisecond makes
  // it due.
  clock->advance_ms(30 * kDayMs - 1);
  EXPECT_EQ(srv.get("/api/v1/backup/reminder-status").json()["is_due"], false);
  clock->advance_ms(1);
  EXPECT_EQ(srv.get("/api/v1/backup/reminder-status").json()["is_due"], true);

  // A period stored through the general settings endpoint.
  ASSERT_EQ(srv.patch("/api/v1/settings", R"({"settings":{"backup_reminder_days":"-5"}})").status,
            200);
  auto off = srv.get("/api/v1/backup/reminder-status").json();
  // A negative period is read back as stored and never makes the reminder due.
  EXPECT_EQ(off["reminder_days"], -5);
  EXPECT_EQ(off["is_due"], false);
  ASSERT_EQ(srv.patch("/api/v1/settings", R"({"settings":{"backup_reminder_days":" 7"}})").status,
            200);
  // " 7" is stored but does not parse, so the period reads as the default 30.
  EXPECT_EQ(srv.get("/api/v1/backup/reminder-status").json()["reminder_days"], 30);
  db.exec("UPDATE app_settings SET value = 'garbled' WHERE key = 'last_backup_at'");
  // An unreadable last backup counts as due while a pet exists.
  EXPECT_EQ(srv.get("/api/v1/backup/reminder-status").json()["is_due"], true);
}

TEST(BackupReminderApi, ConfigStoresPeriodsAndSwitchesOffOnlyWithTheDisclaimer) {
  util::ScopedClock scoped(std::make_shared<util::FakeClock>(kNow));
  TestServer srv;
  DirectDb db(srv.data_dir());
  db.insert_pet("P1");
  auto setting = [&](const std::string& key) {
    return db.scalar("SELECT value FROM app_settings WHERE key = '" + key + "'");
  };

  const struct {
    std::string body;
    std::string message;
  } refused[] = {
      {R"({"reminder_days":14})", "備份提醒週期僅支援 7 天、30 天或 0（關閉）"},
      {R"({"reminder_days":-7,"disclaimer_accepted":true})",
       "備份提醒週期僅支援 7 天、30 天或 0（關閉）"},
      {R"({"reminder_days":0})", "關閉定期備份提醒前，必須勾選並確認本機儲存免責聲明"},
      {R"({"reminder_days":0,"disclaimer_accepted":null})",
       "關閉定期備份提醒前，必須勾選並確認本機儲存免責聲明"},
      {R"({"reminder_days":0,"disclaimer_accepted":false})",
       "關閉定期備份提醒前，必須勾選並確認本機儲存免責聲明"},
  };
  // Every refused body gets 400 and its message; none may change a setting, which the checks after
  // the loop confirm.
  for (const auto& c : refused) {
    auto r = srv.post("/api/v1/backup/reminder-config", c.body);
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(message_of(r), c.message) << c.body;
  }
  // The default period and no acceptance time, after all five refusals.
  EXPECT_EQ(setting("backup_reminder_days"), "30");
  EXPECT_EQ(setting("backup_disclaimer_accepted_at"), "");
  // The framework refuses bodies without an integer period.
  EXPECT_EQ(srv.post("/api/v1/backup/reminder-config", R"({})").status, 422);
  EXPECT_EQ(srv.post("/api/v1/backup/reminder-config", R"({"reminder_days":7.5})").status, 422);

  // 7 stores the period only, whatever the flag says.
  auto seven = srv.post("/api/v1/backup/reminder-config",
                        R"({"reminder_days":7,"disclaimer_accepted":true})");
  ASSERT_EQ(seven.status, 200) << seven.body;
  // Due at once since a pet exists and nothing was ever backed up.
  EXPECT_EQ(
      seven.body,
      R"({"reminder_days":7,"last_backup_at":null,"disclaimer_accepted_at":null,"is_due":true,"restore_waiting":null})");
  EXPECT_EQ(setting("backup_reminder_days"), "7");

  auto off = srv.post("/api/v1/backup/reminder-config",
                      R"({"reminder_days":0,"disclaimer_accepted":true})");
  ASSERT_EQ(off.status, 200) << off.body;
  // Switching off with the flag stamps the acceptance time with the fake clock's moment, and a
  // period of 0 is not due.
  EXPECT_EQ(off.body, R"({"reminder_days":0,"last_backup_at":null,"disclaimer_accepted_at":")" +
                          util::format_iso_utc_ms(kNow) +
                          R"(","is_due":false,"restore_waiting":null})");

  // Back on: the acceptance time stays.
  auto on = srv.post("/api/v1/backup/reminder-config", R"({"reminder_days":30})").json();
  EXPECT_EQ(on["reminder_days"], 30);
  EXPECT_EQ(on["disclaimer_accepted_at"], util::format_iso_utc_ms(kNow));
  // Due again at once: the pet is there and no backup was ever made.
  EXPECT_EQ(on["is_due"], true);
}

}  // namespace
}  // namespace tavvik::test
