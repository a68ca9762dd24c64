#pragma once

#include <optional>
#include <string>

namespace tavvik::desktop {

// The journal's record of its last backup, which the export writes as soon
// as the archive is built: a backup the host then does not save (cancelled,
// refused by the disk, cut off) has it taken back, so that the reminder
// counts only backups that were really saved.
class BackupRecord {
 public:
  virtual ~BackupRecord() = default;
  // The record as it stands ("" when there is none); none when unreadable.
  virtual std::optional<std::string> last_backup() = 0;
  // Puts back a record read before ("" removes it).
  virtual void put_back_last_backup(const std::string& value) = 0;
  // Puts back `before` only while the record still reads `set` (the unsaved
  // export's own): a time another backup or a restore set since stays.
  virtual void take_back_last_backup(const std::string& set, const std::string& before) = 0;
};

}  // namespace tavvik::desktop
