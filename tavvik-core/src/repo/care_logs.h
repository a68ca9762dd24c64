#pragma once
// The `care_logs` table: the check-ins of care schedules, their mapping and
// their reads and writes.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"
#include "tavvik/util/dates.h"

namespace tavvik::repo::care_logs {

// The statement texts the check-in, its undo and the care-log list run,
// shared with the bench.
namespace sql {
inline constexpr std::string_view kInsert =
    "INSERT INTO care_logs (id, schedule_id, pet_id, completed_at, completed_via, actor_name, "
    "prev_due_date, prev_last_completed_at, consumed_inventory_id, consumed_quantity, "
    "synced_health_record_id, reverted_at, notes, created_at, switched_schedule_off) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";
// Served backwards by idx_care_logs_schedule_unreverted: no sort.
inline constexpr std::string_view kNewestUnrevertedId =
    "SELECT id FROM care_logs WHERE schedule_id = ?1 AND reverted_at IS NULL "
    "ORDER BY created_at DESC, rowid DESC LIMIT 1";
// The care-log list: the newest check-ins not deleted, ?1 of them, served
// backwards by idx_care_logs_latest (no sort of every check-in).
inline constexpr std::string_view kLatestLive =
    "SELECT * FROM care_logs WHERE deleted_at IS NULL "
    "ORDER BY created_at DESC, rowid DESC LIMIT ?1";
// The schedule's latest check-in time, served by idx_care_logs_schedule.
inline constexpr std::string_view kNewestCreatedAt =
    "SELECT created_at FROM care_logs WHERE schedule_id = ?1 ORDER BY created_at DESC LIMIT 1";
// The schedule list's reads per schedule: ?1 the schedule, ?2 how many days
// back / which day.
inline constexpr std::string_view kCheckinDays =
    "SELECT DISTINCT substr(completed_at, 1, 10) AS d FROM care_logs "
    "WHERE schedule_id = ?1 AND reverted_at IS NULL AND deleted_at IS NULL "
    "ORDER BY d DESC LIMIT ?2";
inline constexpr std::string_view kCountCheckinsOn =
    "SELECT COUNT(*) AS n FROM care_logs WHERE schedule_id = ?1 "
    "AND substr(completed_at, 1, 10) = ?2 AND reverted_at IS NULL AND deleted_at IS NULL";
// The check-in ?1's latest stamp (deleted, reverted or made), which the delta
// apply and the archive merge compare with another copy of the row on their
// own connections; the columns it reads, in order, give that copy's stamp.
inline constexpr std::string_view kSyncStamp =
    "SELECT COALESCE(deleted_at, reverted_at, created_at) FROM care_logs WHERE id = ?1";
inline constexpr std::array<std::string_view, 3> kStampColumns = {"deleted_at", "reverted_at",
                                                                  "created_at"};
// How two copies of one check-in meet, in the archive merge and the LAN
// apply alike. The undo and the deletion only ever go one way, so the copy
// kept, whichever it is, carries each from the copy that has it (the
// earlier time where both do), and the mark below when either copy says 1.
// The stamp above only picks the copy whose other columns are kept.
inline constexpr std::array<std::string_view, 3> kMergedColumns = {"reverted_at", "deleted_at",
                                                                   "switched_schedule_off"};
// In a statement that writes another copy of the check-in whose id is its
// parameter `id_param` over this journal's: the value for `column`, one of
// kMergedColumns, merged from the copy's (parameter `param`, or 0 when the
// copy leaves the column out) and this journal's, if it has the check-in.
std::string merged_value(std::string_view column, int param, int id_param);
// Merges another copy into this journal's check-in ?1 where this one is
// kept: ?2, ?3, ... the copy's values of `columns` (those of kMergedColumns
// this journal's table has, in that order; NULL for what the copy leaves
// out). Changes the row only when the copy adds something.
std::string merge_into_kept(std::span<const std::string_view> columns);
}  // namespace sql

// The column that says whether a check-in switched its one-time task off.
// It stays on this journal: the LAN export leaves it out.
inline constexpr std::string_view kSwitchedOffColumn = "switched_schedule_off";

// A care_logs row as read with SELECT *.
struct CareLogRow {
  std::string id;
  std::string schedule_id;
  std::optional<std::string> pet_id;
  std::string completed_at;
  std::string completed_via;
  std::optional<std::string> actor_name;
  std::string prev_due_date;
  std::optional<std::string> prev_last_completed_at;
  std::optional<std::string> consumed_inventory_id;
  double consumed_quantity = 0;
  std::optional<std::string> synced_health_record_id;
  std::optional<std::string> reverted_at;
  std::optional<std::string> notes;
  std::string created_at;
  // 1 when this check-in switched its one-time task off; 0 as well for
  // check-ins that came without the mark (older journals, archives, peers).
  // Not part of the reply.
  std::int64_t switched_schedule_off = 0;
  // Not part of the reply; insert leaves it NULL.
  std::optional<std::string> deleted_at;

  static CareLogRow from_row(const db::Statement& row);
};

// The check-in by id alone (deleted and reverted ones included), or nullopt.
Result<std::optional<CareLogRow>> find_any(db::Connection& conn, std::string_view id);
// The same for a row that must exist; missing_row when there is none.
Result<CareLogRow> read_back(db::Connection& conn, std::string_view id);

// The newest `limit` check-ins not deleted (reverted ones included).
Result<std::vector<CareLogRow>> list_latest_live(db::Connection& conn, int limit);
// The newest `limit` distinct days (the first ten characters of completed_at)
// with a live, not reverted check-in of the schedule, newest first, into
// `days` (emptied first; a list reads one for each schedule). A day that does
// not read as a date is left out. True when `day` may have check-ins: it was
// read, or all `limit` days read sort after it; false when it has none.
Result<bool> checkin_days(db::Connection& conn, std::string_view schedule_id, int limit,
                          std::string_view day, std::vector<util::Date>& days);
// Live, not reverted check-ins of the schedule on `day`.
Result<std::int64_t> count_checkins_on(db::Connection& conn, std::string_view schedule_id,
                                       std::string_view day);
// The id of the schedule's newest check-in not reverted, deleted ones
// included; nullopt when there is none.
Result<std::optional<std::string>> newest_unreverted_id(db::Connection& conn,
                                                        std::string_view schedule_id);

// The created_at of the schedule's latest check-in (reverted and deleted
// ones included); nullopt when it has none.
Result<std::optional<std::string>> newest_created_at(db::Connection& conn,
                                                     std::string_view schedule_id);

// Writes every column of `row` but deleted_at, which stays NULL.
Result<void> insert(db::Connection& conn, const CareLogRow& row);
// Stamps reverted_at.
Result<void> mark_reverted(db::Connection& conn, std::string_view id, std::string_view now);
// Hides a live check-in (care logs have no updated_at); false when there was none.
Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now);

}  // namespace tavvik::repo::care_logs
