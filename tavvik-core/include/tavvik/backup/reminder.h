#pragma once
// The backup reminder: when a backup is due, and switching it to 7 or 30
// days or off (only after the local-storage disclaimer was accepted).

#include <cstdint>
#include <optional>
#include <string>

#include "tavvik/backup/archive.h"
#include "tavvik/db/db.h"
#include "tavvik/error.h"
#include "tavvik/json/json.h"

namespace tavvik::backup {

struct BackupReminderStatus {
  std::int64_t reminder_days = 30;
  std::optional<std::string> last_backup_at;
  std::optional<std::string> disclaimer_accepted_at;
  bool is_due = false;
  // Photos of a restore that still wait to be moved into `uploads`: the
  // household is told until they are in. Written as null or {files, reason}.
  std::optional<WaitingPhotos> restore_waiting;
  json::OJson to_json() const;
};

// The stored period: a signed decimal integer, else 30.
std::int64_t parse_reminder_days(const std::optional<std::string>& stored);

// Whether a backup made at `last_backup_at` is due `now_ms` with the period;
// an unreadable time is due. Compared to the nanosecond the text carries.
bool backup_is_due(std::int64_t reminder_days, std::string_view last_backup_at,
                   std::int64_t now_ms);

Result<BackupReminderStatus> get_reminder_status(db::Pool& pool);

// 7 or 30 store the period; 0 needs `disclaimer_accepted` and records when it
// was accepted. Answers the status afresh.
Result<BackupReminderStatus> update_reminder_config(db::Pool& pool, std::int64_t reminder_days,
                                                    bool disclaimer_accepted);

}  // namespace tavvik::backup
