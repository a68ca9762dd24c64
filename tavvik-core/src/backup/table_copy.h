#pragma once
// The table side of the import: checking that the archive's database is a
// journal this program knows, and copying its rows in one transaction.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "tavvik/db/db.h"
#include "tavvik/error.h"

namespace tavvik::backup::detail {

inline constexpr const char* kNotAJournal = "備份檔中的 tavvik.db 不是可辨識的日誌資料庫";
// Followed by SQLite's text naming the constraint, or by the encoding.
inline constexpr const char* kBrokenConstraint = "備份檔中的 tavvik.db 有資料列違反資料表的約束: ";
inline constexpr const char* kOtherEncoding = "備份檔中的 tavvik.db 使用不支援的文字編碼: ";
// Followed by the table and column of a value the column does not carry
// (db/column_rules.h).
inline constexpr const char* kWrongValue = "備份檔中的 tavvik.db 有欄位的值不合該欄的型別: ";

// Opens the archive's database read-only with an untrusted schema, and
// checks the migration bookkeeping, the tables and their columns against this
// program's. Validation kNotAJournal when it is anything else, kOtherEncoding
// when its text is not UTF-8 (the overwrite cannot attach it).
Result<void> check_source_journal(const std::filesystem::path& source, db::Pool& live);

// What the import does at the steps of the copy's transaction.
struct CopySteps {
  // Runs before the copy takes the write lock, with the mark its commit will
  // stamp the journal with (its user_version): what need not hold up the
  // other writers. May refuse; nothing has changed then.
  std::function<Result<void>(std::int64_t mark)> before_lock;
  // Runs once the copy holds the write lock, before its first change: no
  // other connection can commit until the copy is done. `changed` tells
  // whether another connection committed since `before_lock` began.
  std::function<Result<void>(bool changed)> locked;
  // Runs last before the commit, which stamps the journal with the mark;
  // may still refuse: the copy then rolls back.
  std::function<Result<void>()> before_commit;
  // Runs once committed, with the archive's database closed, before the
  // writers that wait for the copy go on (the first of them checkpoints it).
  std::function<void()> committed;
  // Runs once committed, while the commit is synced to the disk; its failure
  // is given once both are done.
  std::function<Result<void>()> after_commit;
  // Takes work the reply need not wait for; without it, that work runs in
  // place.
  std::function<void(std::function<void()>)> later;
  // Takes work to try again a few seconds later (a log that could not be cut
  // back yet); without it, that work is not tried again.
  std::function<void(std::function<void()>)> again_later;
  // The archive manifest's export time. The archive's settings were copied
  // before that export stored it: an overwrite counts the last backup from
  // it at the earliest.
  std::string exported_at;
};

// Copies the rows of every table of the copy list from `source` into the live
// database at `live`, in one transaction on a dedicated connection with
// foreign keys off. Gives the number of rows written (inserted, replaced or
// ignored); a row that breaks a constraint is Validation kBrokenConstraint, a
// value written that its column does not carry Validation kWrongValue.
Result<std::int64_t> copy_tables(const std::filesystem::path& source,
                                 const std::filesystem::path& live, bool merge,
                                 const CopySteps& steps = {});

// The number of tables in the copy list.
std::int64_t copy_list_size();

}  // namespace tavvik::backup::detail
