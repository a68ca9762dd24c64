// The backup reminder's status and configuration, kept in three settings.

#include "tavvik/backup/reminder.h"

#include <charconv>
#include <limits>

#include "tavvik/db/helpers.h"
#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"

#include "repo/pets.h"

namespace tavvik::backup {
namespace {

constexpr std::int64_t kDefaultDays = 30;
constexpr std::int64_t kNanosPerMs = 1'000'000;
constexpr std::int64_t kMsPerDay = 86'400'000;

// Nanoseconds past the millisecond in an RFC 3339 fraction ("…05.1234567Z"
// gives 456700); the date parser keeps only the milliseconds.
std::int64_t sub_ms_nanos(std::string_view text) {
  // Indexes 19 and 20 assume "YYYY-MM-DDTHH:MM:SS" before the fraction, so at least one digit must
  // follow the dot; shorter text or no dot gives 0.
  if (text.size() < 21 || text[19] != '.') return 0;
  std::int64_t nanos = 0;
  int digits = 0;
  for (std::size_t i = 20; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 9; ++i) {
    nanos = nanos * 10 + (text[i] - '0');
    ++digits;
  }
  // Pads to nine digits, so ".1234567" becomes 123456700 ns and the modulo leaves 456700.
  for (; digits < 9; ++digits) nanos *= 10;
  return nanos % kNanosPerMs;
}

}  // namespace

json::OJson BackupReminderStatus::to_json() const {
  json::OJson out;
  out["reminder_days"] = reminder_days;
  out["last_backup_at"] = json::nullable(last_backup_at);
  out["disclaimer_accepted_at"] = json::nullable(disclaimer_accepted_at);
  out["is_due"] = is_due;
  if (restore_waiting) {
    json::OJson waiting;
    waiting["files"] = restore_waiting->files;
    waiting["reason"] = restore_waiting->reason;
    out["restore_waiting"] = std::move(waiting);
  } else {
    out["restore_waiting"] = nullptr;
  }
  return out;
}

std::int64_t parse_reminder_days(const std::optional<std::string>& stored) {
  // An absent or empty setting means the 30-day default.
  if (!stored || stored->empty()) return kDefaultDays;
  std::string_view text = *stored;
  // from_chars takes a leading minus but not a plus.
  if (text.front() == '+') {
    text.remove_prefix(1);
    // Rejects a lone "+" and "+-5", which from_chars would otherwise read as negative.
    if (text.empty() || text.front() == '-') return kDefaultDays;
  }
  std::int64_t days = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), days);
  // Trailing text ("7d") or a value past int64 falls back to the default.
  if (ec != std::errc() || end != text.data() + text.size()) return kDefaultDays;
  // Zero and negative values are returned as they are; callers treat them as reminders off.
  return days;
}

bool backup_is_due(std::int64_t reminder_days, std::string_view last_backup_at,
                   std::int64_t now_ms) {
  const auto last_ms = util::parse_rfc3339_ms(last_backup_at);
  // A stored time that cannot be parsed counts as overdue.
  if (!last_ms) return true;
  // A period too long to count in milliseconds is never reached.
  if (reminder_days > std::numeric_limits<std::int64_t>::max() / kMsPerDay) return false;
  // Whole milliseconds first; the text's digits past them only matter at the
  // very millisecond the period ends.
  const std::int64_t elapsed_ms = now_ms - *last_ms;
  const std::int64_t period_ms = reminder_days * kMsPerDay;
  // Reaching the period counts as due: with 7 days, elapsed 604800000 ms is due and one less is
  // not.
  if (elapsed_ms != period_ms) return elapsed_ms > period_ms;
  // At that exact millisecond, a sub-millisecond fraction means the backup lies slightly later, so
  // the period has not yet fully passed.
  return sub_ms_nanos(last_backup_at) == 0;
}

Result<BackupReminderStatus> get_reminder_status(db::Pool& pool) {
  BackupReminderStatus status;
  status.reminder_days = parse_reminder_days(TRY(db::get_setting(pool, "backup_reminder_days")));
  status.last_backup_at = TRY(db::get_setting(pool, "last_backup_at"));
  status.disclaimer_accepted_at = TRY(db::get_setting(pool, "backup_disclaimer_accepted_at"));
  if (status.reminder_days <= 0) {
    status.is_due = false;
  } else if (!status.last_backup_at) {
    // Every pet row counts, archived and deleted ones included.
    auto conn = TRY(pool.acquire());
    // With no backup ever recorded, the reminder is due only once any pet row exists.
    status.is_due = TRY(repo::pets::count_rows(conn)) > 0;
  } else {
    status.is_due = backup_is_due(status.reminder_days, *status.last_backup_at, util::now_ms());
  }
  return status;
}

Result<BackupReminderStatus> update_reminder_config(db::Pool& pool, std::int64_t reminder_days,
                                                    bool disclaimer_accepted) {
  if (reminder_days != 0) {
    // Only 7, 30 or 0 are accepted; 0 additionally needs the disclaimer confirmed.
    if (reminder_days != 7 && reminder_days != 30) {
      return std::unexpected(AppError::validation("備份提醒週期僅支援 7 天、30 天或 0（關閉）"));
    }
    TRY_VOID(db::set_setting(pool, "backup_reminder_days", std::to_string(reminder_days)));
  } else {
    if (!disclaimer_accepted) {
      return std::unexpected(
          AppError::validation("關閉定期備份提醒前，必須勾選並確認本機儲存免責聲明"));
    }
    // Each confirmed switch-off overwrites the acceptance time with the current UTC time.
    TRY_VOID(db::set_setting(pool, "backup_disclaimer_accepted_at", db::now_iso_utc()));
    TRY_VOID(db::set_setting(pool, "backup_reminder_days", "0"));
  }
  // Re-reads all three settings, so the reply shows what is now stored.
  return get_reminder_status(pool);
}

}  // namespace tavvik::backup
