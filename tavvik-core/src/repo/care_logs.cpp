/*
 * Maps care_logs rows, runs their reads and writes, and builds the SQL that merges another copy of
 * a check-in into this journal's. The merge builders combine two expression helpers. earliest
 * takes the earlier of two nullable stamps, and either_mark ORs a nullable 0/1 flag. The
 * switched-off column uses the mark rule and the other merged columns use the earliest rule.
 * checkin_days reads the newest distinct days and says whether a given day may have check-ins. The
 * other functions each run one statement, either from the header's sql texts or through the shared
 * helpers.
 */
#include "repo/care_logs.h"

#include "repo/common.h"

namespace tavvik::repo::care_logs {

CareLogRow CareLogRow::from_row(const db::Statement& row) {
  CareLogRow l;
  l.id = row.text("id");
  l.schedule_id = row.text("schedule_id");
  l.pet_id = row.opt_text("pet_id");
  l.completed_at = row.text("completed_at");
  l.completed_via = row.text("completed_via");
  l.actor_name = row.opt_text("actor_name");
  l.prev_due_date = row.text("prev_due_date");
  l.prev_last_completed_at = row.opt_text("prev_last_completed_at");
  l.consumed_inventory_id = row.opt_text("consumed_inventory_id");
  l.consumed_quantity = row.real("consumed_quantity");
  l.synced_health_record_id = row.opt_text("synced_health_record_id");
  l.reverted_at = row.opt_text("reverted_at");
  l.notes = row.opt_text("notes");
  l.created_at = row.text("created_at");
  l.switched_schedule_off = row.integer("switched_schedule_off");
  l.deleted_at = row.opt_text("deleted_at");
  return l;
}

namespace {

// The earlier of two stamps, either of which may be NULL.
std::string earliest(const std::string& a, const std::string& b) {
  // In SQLite, MIN with a NULL argument gives NULL, so COALESCE falls back to whichever side is
  // set: a NULL and b set gives b, and both set gives the smaller text.
  return "COALESCE(MIN(" + a + ", " + b + "), " + a + ", " + b + ")";
}

// A mark is 1 when either copy's is.
std::string either_mark(const std::string& a, const std::string& b) {
  // NULL counts as 0: NULL and 1 gives 1, while 0 and NULL gives 0.
  return "MAX(COALESCE(" + a + ", 0), COALESCE(" + b + ", 0))";
}

std::string param(int n) { return "?" + std::to_string(n); }

}  // namespace

std::string sql::merged_value(std::string_view column, int param_no, int id_param) {
  const std::string local =
      "(SELECT " + std::string(column) + " FROM care_logs WHERE id = " + param(id_param) + ")";
  const bool mark = column == kSwitchedOffColumn;
  // With no copy value (param_no 0), a stamp column keeps this journal's value as it is. The mark
  // is compared with 0 so that NULL, including a check-in missing from this journal (the subquery
  // is NULL), reads as 0.
  if (param_no == 0) return mark ? either_mark(local, "0") : local;
  // For example, merged_value("reverted_at", 4, 1) gives COALESCE(MIN(?4, L), ?4, L), where L is
  // the subquery on id ?1.
  return mark ? either_mark(param(param_no), local) : earliest(param(param_no), local);
}

std::string sql::merge_into_kept(std::span<const std::string_view> columns) {
  std::string set;
  std::string changed;
  // ?1 is the kept row's id, so the copy's values start at ?2 and follow the order of `columns`.
  int n = 2;
  for (const auto column : columns) {
    const std::string c(column);
    const std::string value =
        column == kSwitchedOffColumn ? either_mark(c, param(n)) : earliest(c, param(n));
    ++n;
    if (!set.empty()) {
      set += ", ";
      changed += " OR ";
    }
    set += c + " = " + value;
    // IS NOT compares NULLs as values, so the WHERE holds only when at least one column would
    // really change. With {reverted_at, deleted_at} this reads SET reverted_at =
    // earliest(reverted_at, ?2), deleted_at = earliest(deleted_at, ?3) WHERE id = ?1 AND
    // (reverted_at IS NOT ... OR deleted_at IS NOT ...).
    changed += c + " IS NOT " + value;
  }
  // With no columns the statement is still valid SQL, but AND 0 matches no row.
  if (set.empty()) return "UPDATE care_logs SET id = id WHERE id = ?1 AND 0";
  return "UPDATE care_logs SET " + set + " WHERE id = ?1 AND (" + changed + ")";
}

Result<std::optional<CareLogRow>> find_any(db::Connection& conn, std::string_view id) {
  return find_by_id<CareLogRow>(conn, "care_logs", id);
}

Result<CareLogRow> read_back(db::Connection& conn, std::string_view id) {
  return read_back_by_id<CareLogRow>(conn, "care_logs", id);
}

Result<std::vector<CareLogRow>> list_latest_live(db::Connection& conn, int limit) {
  return query_all<CareLogRow>(conn, sql::kLatestLive, limit);
}

Result<bool> checkin_days(db::Connection& conn, std::string_view schedule_id, int limit,
                          std::string_view day, std::vector<util::Date>& days) {
  auto st = TRY(conn.prepare(sql::kCheckinDays));
  st.bind_all(schedule_id, limit);
  days.clear();
  std::string text;
  int rows = 0;
  bool seen = false;
  // Whether a text at or before `day` was read (texts compare as SQLite
  // compares them); the rows come newest first, so the rest sort before it.
  bool reached = false;
  // Rows come newest first. reached flips at the first text that sorts at or before `day`, and
  // seen records whether that text equalled it. For example, with day "c": reading "e" then "b"
  // gives false, and reading "e" then "c" gives true. If all `limit` rows sort after `day`, older
  // days were cut off by the limit, so the answer is true. With fewer rows than the limit it is
  // false.
  while (TRY(st.step())) {
    ++rows;
    st.text_into("d", text);
    if (!reached) {
      const int order = std::string_view(text).compare(day);
      if (order <= 0) {
        reached = true;
        seen = order == 0;
      }
    }
    // A text that does not parse still counts in rows and in the reached check, but it is not
    // added to days.
    if (auto d = util::parse_date(text)) days.push_back(*d);
  }
  return seen || (!reached && rows >= limit);
}

Result<std::int64_t> count_checkins_on(db::Connection& conn, std::string_view schedule_id,
                                       std::string_view day) {
  auto st = TRY(conn.prepare(sql::kCountCheckinsOn));
  st.bind_all(schedule_id, day);
  // COUNT always returns exactly one row, so step's result is not checked.
  TRY(st.step());
  return st.integer("n");
}

Result<std::optional<std::string>> newest_unreverted_id(db::Connection& conn,
                                                        std::string_view schedule_id) {
  auto st = TRY(conn.prepare(sql::kNewestUnrevertedId));
  st.bind(1, schedule_id);
  // No matching row gives an empty optional, not an error.
  if (!TRY(st.step())) return std::optional<std::string>();
  return std::optional<std::string>(st.text("id"));
}

Result<std::optional<std::string>> newest_created_at(db::Connection& conn,
                                                     std::string_view schedule_id) {
  auto st = TRY(conn.prepare(sql::kNewestCreatedAt));
  st.bind(1, schedule_id);
  if (!TRY(st.step())) return std::optional<std::string>();
  return std::optional<std::string>(st.text("created_at"));
}

Result<void> insert(db::Connection& conn, const CareLogRow& r) {
  TRY(conn.execute(sql::kInsert, r.id, r.schedule_id, r.pet_id, r.completed_at, r.completed_via,
                   r.actor_name, r.prev_due_date, r.prev_last_completed_at, r.consumed_inventory_id,
                   r.consumed_quantity, r.synced_health_record_id, r.reverted_at, r.notes,
                   r.created_at, r.switched_schedule_off));
  return {};
}

Result<void> mark_reverted(db::Connection& conn, std::string_view id, std::string_view now) {
  // Sets reverted_at even on a row that is already reverted or deleted; an unknown id changes
  // nothing.
  TRY(conn.execute("UPDATE care_logs SET reverted_at = ?1 WHERE id = ?2", now, id));
  return {};
}

Result<bool> soft_delete(db::Connection& conn, std::string_view id, std::string_view now) {
  const auto changed = TRY(conn.execute(
      "UPDATE care_logs SET deleted_at = ?1 WHERE id = ?2 AND deleted_at IS NULL", now, id));
  // True only when a live row was stamped, so a second call on the same id returns false.
  return changed > 0;
}

}  // namespace tavvik::repo::care_logs
