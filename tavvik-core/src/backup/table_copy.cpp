#include "backup/table_copy.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <future>
#include <unistd.h>

#include "tavvik/log.h"
#include "tavvik/util/dates.h"
#include "tavvik/util/text.h"

#include "backup/import_plan.h"
#include "backup/support.h"
#include "db/column_rules.h"
#include "db/migrations.h"
#include "repo/care_logs.h"
#include "repo/pet_food_reviews.h"
#include "repo/synced_tables.h"

namespace tavvik::backup::detail {
namespace {

struct CopiedTable {
  std::string_view name;
  std::string_view key;
};

// Parents before children; deletion runs in the reverse order.
constexpr std::array<CopiedTable, 22> kCopyList{{
    {"app_settings", "key"},      {"pets", "id"},
    {"inventory_items", "id"},    {"food_items", "id"},
    {"vet_clinics", "id"},        {"notification_channels", "id"},
    {"weight_logs", "id"},        {"weight_alerts", "id"},
    {"health_records", "id"},     {"care_schedules", "id"},
    {"care_logs", "id"},          {"expenses", "id"},
    {"recurring_expenses", "id"}, {"price_comparisons", "id"},
    {"pet_food_reviews", "id"},   {"wiki_notes", "id"},
    {"daily_intake_logs", "id"},  {"vital_symptom_logs", "id"},
    {"lab_results", "id"},        {"photo_diary_entries", "id"},
    {"pet_documents", "id"},      {"notification_logs", "id"},
}};

constexpr std::string_view kCareLogs = "care_logs";

AppError not_a_journal() { return AppError::validation(kNotAJournal); }

// The name under which the overwrite attaches the archive's database.
constexpr std::string_view kSourceSchema = "import_src";
constexpr std::string_view kLastBackupAt = "last_backup_at";

// Connections that check the archive's tables side by side.
constexpr int kCheckConnections = 3;

// A table of the archive may be read only when it is a plain table.
bool is_plain_table(sqlite3* db, std::string_view name) {
  db::RawStmt st(db, "SELECT type, sql FROM sqlite_master WHERE name = ?1");
  if (!st.ok()) return false;
  st.bind_text(1, name);
  if (st.step() != SQLITE_ROW) return false;
  const std::string type = st.text(0);
  const std::string sql = util::to_lower_ascii(st.text(1));
  return type == "table" && !sql.starts_with("create virtual");
}

// Every recorded migration is one of ours, applied, with our checksum.
bool known_migrations(sqlite3* db) {
  const std::string sql =
      "SELECT version, success, checksum FROM " + db::quote_ident(db::kMigrationTable);
  db::RawStmt st(db, sql);
  if (!st.ok()) return false;
  const auto& ours = db::migrations();
  int rows = 0;
  int rc = 0;
  while ((rc = st.step()) == SQLITE_ROW) {
    ++rows;
    const auto version = sqlite3_column_int64(st.get(), 0);
    auto it = std::find_if(ours.begin(), ours.end(),
                           [&](const db::Migration& m) { return m.version == version; });
    if (it == ours.end() || sqlite3_column_int64(st.get(), 1) != 1) return false;
    auto checksum = db::migration_checksum(it->sql);
    const int size = sqlite3_column_bytes(st.get(), 2);
    const void* blob = sqlite3_column_blob(st.get(), 2);
    if (!checksum || size != static_cast<int>(checksum->size()) || blob == nullptr ||
        std::memcmp(blob, checksum->data(), checksum->size()) != 0) {
      return false;
    }
  }
  return rc == SQLITE_DONE && rows > 0;
}

// How the archive's database is opened: read-only, or writable but kept from
// writing, for the full check (SQLite skips CHECK constraints in the check
// of a read-only database).
enum class Open { ReadOnly, ForCheck };

// The archive's database, with its schema treated as untrusted.
Result<db::RawDb> open_source(const std::filesystem::path& source, Open how = Open::ReadOnly) {
  sqlite3* raw = nullptr;
  const int flags = how == Open::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  const int rc = sqlite3_open_v2(source.c_str(), &raw, flags, nullptr);
  db::RawDb db(raw);
  if (rc != SQLITE_OK) return std::unexpected(not_a_journal());
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  if (how == Open::ForCheck) TRY_VOID(db::exec(raw, "PRAGMA query_only = 1"));
  return db;
}

// A row the journal's schema refuses is the archive's fault, not ours.
AppError copy_failure(sqlite3* db, int rc) {
  if ((rc & 0xff) == SQLITE_CONSTRAINT) {
    return AppError::validation(std::string(kBrokenConstraint) + sqlite3_errmsg(db));
  }
  return db::db_failure(db, rc);
}

Result<void> check_done(sqlite3* db, int rc) {
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) return std::unexpected(db::db_failure(db, rc));
  return {};
}

// The one number a statement like `PRAGMA user_version` gives.
Result<std::int64_t> read_number(sqlite3* db, const char* sql) {
  db::RawStmt st(db, sql);
  if (!st.ok()) return std::unexpected(db::db_failure(db, st.rc()));
  if (const int rc = st.step(); rc != SQLITE_ROW) return std::unexpected(db::db_failure(db, rc));
  return sqlite3_column_int64(st.get(), 0);
}

// A number past a double's range (an edited archive, or the backup of a
// journal whose stock an earlier build let overflow) has no form the replies
// or a peer take: it comes in as the largest finite number of its sign.
constexpr double kLargest = std::numeric_limits<double>::max();

// The live table's rules for `columns`, in their order. The table's key
// carries no null either, though SQLite lets one into a text primary key: the
// LAN export would send such a row with a null id, which every peer passes
// over.
Result<std::vector<db::ColumnRule>> rules_of(sqlite3* live, std::string_view table,
                                             const std::vector<std::string>& columns) {
  const std::vector<db::ColumnRule> all = TRY(db::column_rules(live, table));
  const auto copied = std::find_if(kCopyList.begin(), kCopyList.end(),
                                   [&](const CopiedTable& t) { return t.name == table; });
  std::vector<db::ColumnRule> out;
  for (const auto& name : columns) {
    const auto it = std::find_if(all.begin(), all.end(),
                                 [&](const db::ColumnRule& r) { return r.name == name; });
    if (it == all.end()) return std::unexpected(AppError::internal("無法讀取資料表結構"));
    out.push_back(*it);
    if (copied != kCopyList.end() && name == copied->key) out.back().not_null = true;
  }
  return out;
}

// Which of the columns the live table reads as doubles (the LAN export's
// reading of declared types): those a number past the range can reach.
std::vector<char> real_columns(const std::vector<db::ColumnRule>& rules) {
  std::vector<char> out;
  for (const auto& r : rules) out.push_back(r.kind == db::ColumnKind::Real ? 1 : 0);
  return out;
}

// Refuses the archive at the first value of the current row of `st` (the
// copied columns, in order) that its column does not carry: what the LAN
// export could not hand on would make every peer refuse the exchange.
Result<void> check_row(sqlite3_stmt* st, std::string_view table,
                       const std::vector<db::ColumnRule>& rules) {
  for (std::size_t i = 0; i < rules.size(); ++i) {
    db::HeldValue value = db::held_value(st, static_cast<int>(i));
    // What bring_into_range makes of a number past the range.
    if (rules[i].kind == db::ColumnKind::Real && value.cls == db::HeldValue::Class::Real &&
        !std::isfinite(value.real)) {
      value.real = std::copysign(kLargest, value.real);
    }
    if (!db::carries(rules[i], value)) {
      return std::unexpected(AppError::validation(std::string(kWrongValue) + std::string(table) +
                                                  "." + rules[i].name));
    }
  }
  return {};
}

// The same over every row `st` gives.
Result<void> check_carried(db::RawStmt& st, std::string_view table,
                           const std::vector<db::ColumnRule>& rules) {
  int rc = 0;
  while ((rc = st.step()) == SQLITE_ROW) TRY_VOID(check_row(st.get(), table, rules));
  if (rc != SQLITE_DONE) return std::unexpected(st.failure(rc));
  st.reset();
  return {};
}

// The pass over a copied table for such numbers.
Result<void> bring_into_range(sqlite3* live, const std::string& tname,
                              const std::vector<std::string>& columns,
                              const std::vector<char>& reals) {
  std::string set;
  std::string where;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!reals[i]) continue;
    const std::string c = db::quote_ident(columns[i]);
    // 9e999 is SQLite's infinity; a text never equals a number.
    const std::string past = c + " IN (9e999, -9e999)";
    if (!set.empty()) {
      set += ", ";
      where += " OR ";
    }
    set += c + " = CASE WHEN " + past + " THEN (CASE WHEN " + c +
           " > 0 THEN ?1 ELSE -?1 END) ELSE " + c + " END";
    where += past;
  }
  if (set.empty()) return {};
  db::RawStmt st(live, "UPDATE main." + tname + " SET " + set + " WHERE " + where);
  if (!st.ok()) return std::unexpected(db::db_failure(live, st.rc()));
  st.bind_double(1, kLargest);
  const int rc = st.step();
  if (rc != SQLITE_DONE) return std::unexpected(copy_failure(live, rc));
  return {};
}

// Whether the archive declares each of `columns` of `table` as the journal
// does. Where it does, the copy stores its values as they are (the same
// affinity leaves them alone), so they can be checked on the archive.
Result<std::vector<char>> declared_alike(sqlite3* src, sqlite3* live, std::string_view table,
                                         const std::vector<std::string>& columns) {
  auto declared = [&](sqlite3* db) -> Result<std::vector<std::string>> {
    db::RawStmt st(db, "SELECT name, upper(type) FROM pragma_table_info(?1)");
    if (!st.ok()) return std::unexpected(db::db_failure(db, st.rc()));
    st.bind_text(1, table);
    std::vector<std::string> out(columns.size());
    int rc = 0;
    while ((rc = st.step()) == SQLITE_ROW) {
      const auto it = std::find(columns.begin(), columns.end(), st.text(0));
      if (it != columns.end()) out[static_cast<std::size_t>(it - columns.begin())] = st.text(1);
    }
    TRY_VOID(check_done(db, rc));
    return out;
  };
  const auto theirs = TRY(declared(src));
  const auto ours = TRY(declared(live));
  std::vector<char> out(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) out[i] = theirs[i] == ours[i] ? 1 : 0;
  return out;
}

// One table's columns that the overwrite checks on the archive.
struct ArchiveValues {
  std::string_view table;
  std::string list;  // quoted, for SELECT
  std::vector<db::ColumnRule> rules;
};

// The overwrite copies every table whole: the values of the columns the
// archive declares as the journal does are checked on the archive beside the
// copy (check_archive_values), the others after it (copy_table).
Result<ArchiveValues> archive_values_of(sqlite3* src, sqlite3* live, std::string_view table) {
  auto local = db::raw_columns(live, table);
  auto theirs = db::raw_columns(src, table);
  if (!local || !theirs) return std::unexpected(AppError::internal("無法讀取資料表結構"));
  std::vector<std::string> columns;
  for (const auto& c : *local) {
    if (std::find(theirs->begin(), theirs->end(), c) != theirs->end()) columns.push_back(c);
  }
  const auto alike = TRY(declared_alike(src, live, table, columns));
  const auto rules = TRY(rules_of(live, table, columns));
  ArchiveValues out{table, {}, {}};
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!alike[i]) continue;
    if (!out.list.empty()) out.list += ", ";
    out.list += db::quote_ident(columns[i]);
    out.rules.push_back(rules[i]);
    // The copy (INSERT OR REPLACE) stores the column's default for a null
    // the archive's own schema let in, as the merge does.
    if (rules[i].has_default) out.rules.back().not_null = false;
  }
  return out;
}

Result<void> check_archive_values(sqlite3* src, const std::vector<ArchiveValues>& tables) {
  for (const auto& t : tables) {
    if (t.rules.empty()) continue;
    db::RawStmt st(src, "SELECT " + t.list + " FROM " + db::quote_ident(t.table));
    if (!st.ok()) return std::unexpected(db::db_failure(src, st.rc()));
    TRY_VOID(check_carried(st, t.table, t.rules));
  }
  return {};
}

struct Counters {
  std::int64_t rows_applied = 0;
  // Tables the overwrite may have copied as stored records (see below).
  int stored_copies = 0;
};

// How the overwrite may copy a table whose columns match ours one for one.
enum class Records { Reencode, AsStored };

// Copies one table. Columns are the local table's (the check made sure the
// archive's are among them), quoted; every value is bound as it is stored.
Result<void> copy_table(sqlite3* src, sqlite3* live, const CopiedTable& table, bool merge,
                        Records records, Counters& counters) {
  const std::string tname = db::quote_ident(table.name);
  auto local = db::raw_columns(live, table.name);
  auto theirs = db::raw_columns(src, table.name);
  if (!local || !theirs) return std::unexpected(AppError::internal("無法讀取資料表結構"));
  std::vector<std::string> columns;
  for (const auto& c : *local) {
    if (std::find(theirs->begin(), theirs->end(), c) != theirs->end()) columns.push_back(c);
  }
  if (columns.empty()) return {};
  auto index_of = [&](std::string_view name) -> int {
    auto it = std::find(columns.begin(), columns.end(), name);
    return it == columns.end() ? -1 : static_cast<int>(it - columns.begin());
  };
  const int key_col = index_of(table.key);
  // The columns whose first value that is not null stamps a row for the
  // merge. Care logs have no updated_at: they go by their last change (made,
  // undone or deleted), as in the LAN exchange, so a restored older copy
  // never outlives its undo.
  const bool care_logs = table.name == kCareLogs;
  std::vector<int> stamp_cols;
  if (care_logs) {
    for (const auto name : repo::care_logs::sql::kStampColumns) {
      if (const int i = index_of(name); i >= 0) stamp_cols.push_back(i);
    }
  } else if (const int i = index_of("updated_at"); i >= 0) {
    stamp_cols.push_back(i);
  }
  const bool newer_wins = merge && !stamp_cols.empty();
  const bool weigh_alike = repo::weighs_copies_stamped_alike(table.name);

  const std::vector<db::ColumnRule> rules = TRY(rules_of(live, table.name, columns));
  const std::vector<char> reals = real_columns(rules);

  // Two copies of a check-in meet by the rule in repo/care_logs: the undo,
  // the deletion and the mark of this journal's copy are merged into the
  // archive's when it replaces it, and the archive's into this one's when
  // this one stays.
  const bool merge_checkins = merge && care_logs && key_col >= 0;
  auto merged = [](std::string_view column) {
    const auto& names = repo::care_logs::sql::kMergedColumns;
    return std::find(names.begin(), names.end(), column) != names.end();
  };
  // Those the journal's table has, in their order.
  std::vector<std::string_view> merged_here;
  for (const auto name : repo::care_logs::sql::kMergedColumns) {
    if (std::find(local->begin(), local->end(), name) != local->end()) merged_here.push_back(name);
  }
  std::string list;
  std::string params;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) {
      list += ", ";
      params += ", ";
    }
    const int param = static_cast<int>(i) + 1;
    list += db::quote_ident(columns[i]);
    params += merge_checkins && merged(columns[i])
                  ? repo::care_logs::sql::merged_value(columns[i], param, key_col + 1)
                  : "?" + std::to_string(param);
  }
  // A column the archive lacks (the mark, in archives from before it) keeps
  // this journal's value.
  std::string insert_list = list;
  std::string insert_params = params;
  if (merge_checkins) {
    for (const auto name : merged_here) {
      if (index_of(name) >= 0) continue;
      insert_list += ", " + db::quote_ident(name);
      insert_params += ", " + repo::care_logs::sql::merged_value(name, 0, key_col + 1);
    }
  }
  if (!merge) {
    // Every row is written: one statement does what the loop below would.
    // With the same columns in the same order, `SELECT *` lets SQLite copy
    // the stored records and index entries into the emptied table without
    // decoding them, when the two schemas agree on types, constraints and
    // indexes (otherwise it quietly copies value by value).
    const bool as_stored = records == Records::AsStored && *local == *theirs;
    const std::string sql = "INSERT OR REPLACE INTO main." + tname +
                            (as_stored ? " SELECT *" : " (" + list + ") SELECT " + list) +
                            " FROM " + std::string(kSourceSchema) + "." + tname;
    if (as_stored) ++counters.stored_copies;
    const int rc = sqlite3_exec(live, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return std::unexpected(copy_failure(live, rc));
    counters.rows_applied += sqlite3_changes64(live);
    TRY_VOID(bring_into_range(live, tname, columns, reals));
    // The columns the archive declares otherwise than the journal, as the
    // journal's columns stored them (the others are checked on the archive).
    const auto alike = TRY(declared_alike(src, live, table.name, columns));
    std::string unlike;
    std::vector<db::ColumnRule> unlike_rules;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (alike[i]) continue;
      if (!unlike.empty()) unlike += ", ";
      unlike += db::quote_ident(columns[i]);
      unlike_rules.push_back(rules[i]);
    }
    if (unlike_rules.empty()) return {};
    db::RawStmt copied(live, "SELECT " + unlike + " FROM main." + tname);
    if (!copied.ok()) return std::unexpected(db::db_failure(live, copied.rc()));
    return check_carried(copied, table.name, unlike_rules);
  }
  db::RawStmt read(src, "SELECT " + list + " FROM " + tname);
  if (!read.ok()) return std::unexpected(db::db_failure(src, read.rc()));
  const char* verb = merge && !newer_wins ? "INSERT OR IGNORE" : "INSERT OR REPLACE";
  db::RawStmt insert(live, std::string(verb) + " INTO " + tname + " (" + insert_list +
                               ") VALUES (" + insert_params + ")");
  if (!insert.ok()) return std::unexpected(db::db_failure(live, insert.rc()));

  std::optional<db::RawStmt> lookup;
  std::optional<db::RawStmt> merge_into_kept;
  std::optional<db::RawStmt> kept_rowid;  // the check-in kept, once merged into
  // The rows written, checked once the whole table is in, as the journal
  // stored them. Where the archive declares every column as the journal
  // does, a row the merge inserts stores the archive's values as they are,
  // and those are checked on the archive's row as it goes in instead, which
  // saves reading it back; a check-in merged into this journal's copy is
  // still read back.
  std::vector<sqlite3_int64> written;
  const auto alike = TRY(declared_alike(src, live, table.name, columns));
  const bool check_as_read = std::all_of(alike.begin(), alike.end(), [](char a) { return a != 0; });
  std::vector<db::ColumnRule> read_rules = rules;
  // The insert (OR REPLACE) stores the default for a null the archive's
  // own schema let in.
  for (auto& r : read_rules) {
    if (r.has_default) r.not_null = false;
  }
  std::optional<db::RawStmt> pair_lookup;
  int pet_col = -1;
  int food_col = -1;
  if (newer_wins && key_col >= 0) {
    // With the row's copied columns after its stamp where a copy stamped
    // alike is weighed by its values.
    lookup.emplace(live, care_logs
                             ? std::string(repo::care_logs::sql::kSyncStamp)
                             : "SELECT updated_at" + (weigh_alike ? ", " + list : "") + " FROM " +
                                   tname + " WHERE " + db::quote_ident(table.key) + " = ?1");
    if (!lookup->ok()) return std::unexpected(db::db_failure(live, lookup->rc()));
    if (merge_checkins) {
      merge_into_kept.emplace(live, repo::care_logs::sql::merge_into_kept(merged_here));
      if (!merge_into_kept->ok()) {
        return std::unexpected(db::db_failure(live, merge_into_kept->rc()));
      }
      kept_rowid.emplace(live, "SELECT rowid FROM main." + tname + " WHERE " +
                                   db::quote_ident(table.key) + " = ?1");
      if (!kept_rowid->ok()) return std::unexpected(db::db_failure(live, kept_rowid->rc()));
    }
    // One review per pet and food: a newer local review must not be
    // replaced through that unique key either.
    pet_col = index_of("pet_id");
    food_col = index_of("food_id");
    if (table.name == "pet_food_reviews" && pet_col >= 0 && food_col >= 0) {
      pair_lookup.emplace(live, repo::pet_food_reviews::sql::kOtherPairStamps);
      if (!pair_lookup->ok()) return std::unexpected(db::db_failure(live, pair_lookup->rc()));
    }
  }

  // The columns in byte order of their names, as the LAN exchange weighs them.
  std::vector<int> by_name(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) by_name[i] = static_cast<int>(i);
  std::sort(by_name.begin(), by_name.end(), [&](int a, int b) {
    return columns[static_cast<std::size_t>(a)] < columns[static_cast<std::size_t>(b)];
  });
  // Whether this journal's row, which `lookup` found with its stamp (and
  // then its copied columns), stays against the archive's copy stamped
  // `theirs`: when stamped later or alike, but for a copy stamped alike in a
  // table that weighs one whose values sort higher (db::compare_held, in
  // byte order of the names, as the LAN exchange weighs them).
  auto local_kept = [&](const std::string& theirs) -> Result<bool> {
    bool kept = false;
    const int lrc = lookup->step();
    if (lrc == SQLITE_ROW) {
      const std::string local = lookup->text(0);
      kept = local >= theirs;
      if (local == theirs && weigh_alike) {
        for (std::size_t k = 0; k < by_name.size(); ++k) {
          const int i = by_name[k];
          // As the insert below takes it.
          db::HeldValue archived = db::held_value(read.get(), i);
          if (reals[static_cast<std::size_t>(i)] && archived.cls == db::HeldValue::Class::Real &&
              !std::isfinite(archived.real)) {
            archived.real = std::copysign(kLargest, archived.real);
          }
          const int order = db::compare_held(archived, db::held_value(lookup->get(), i + 1));
          if (order != 0) {
            kept = order < 0;
            break;
          }
        }
      }
    }
    TRY_VOID(check_done(live, lrc));
    lookup->reset();
    return kept;
  };

  // True when a local row found by `st` is as new as or newer than `theirs`.
  auto local_is_newer = [&](db::RawStmt& st, const std::string& theirs) -> Result<bool> {
    bool newer = false;
    int rc = 0;
    while ((rc = st.step()) == SQLITE_ROW) {
      if (st.text(0) >= theirs) newer = true;
    }
    TRY_VOID(check_done(live, rc));
    st.reset();
    return newer;
  };

  int rc = 0;
  while ((rc = read.step()) == SQLITE_ROW) {
    if (lookup) {
      std::string theirs;
      for (const int i : stamp_cols) {
        if (sqlite3_column_type(read.get(), i) != SQLITE_NULL) {
          theirs = read.text(i);
          break;
        }
      }
      lookup->bind_text(1, read.text(key_col));
      if (TRY(local_kept(theirs))) {
        if (merge_into_kept) {
          db::RawStmt& st = *merge_into_kept;
          st.bind_value(1, sqlite3_column_value(read.get(), key_col));
          int param = 2;
          for (const auto name : merged_here) {
            if (const int i = index_of(name); i >= 0) {
              st.bind_value(param++, sqlite3_column_value(read.get(), i));
            } else {
              st.bind_null(param++);
            }
          }
          const int mrc = st.step();
          if (mrc != SQLITE_DONE) return std::unexpected(copy_failure(live, mrc));
          st.reset();
          // Counted as written only when the archive's copy added something.
          if (sqlite3_changes64(live) > 0) {
            ++counters.rows_applied;
            kept_rowid->bind_value(1, sqlite3_column_value(read.get(), key_col));
            if (const int krc = kept_rowid->step(); krc == SQLITE_ROW) {
              written.push_back(sqlite3_column_int64(kept_rowid->get(), 0));
            } else {
              TRY_VOID(check_done(live, krc));
            }
            kept_rowid->reset();
          }
        }
        continue;
      }
      if (pair_lookup) {
        pair_lookup->bind_value(1, sqlite3_column_value(read.get(), pet_col));
        pair_lookup->bind_value(2, sqlite3_column_value(read.get(), food_col));
        pair_lookup->bind_value(3, sqlite3_column_value(read.get(), key_col));
        if (TRY(local_is_newer(*pair_lookup, theirs))) continue;
      }
    }
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
      if (reals[static_cast<std::size_t>(i)] &&
          sqlite3_column_type(read.get(), i) == SQLITE_FLOAT) {
        if (const double v = sqlite3_column_double(read.get(), i); !std::isfinite(v)) {
          insert.bind_double(i + 1, std::copysign(kLargest, v));
          continue;
        }
      }
      insert.bind_value(i + 1, sqlite3_column_value(read.get(), i));
    }
    const int irc = insert.step();
    if (irc != SQLITE_DONE) return std::unexpected(copy_failure(live, irc));
    insert.reset();
    ++counters.rows_applied;
    if (sqlite3_changes64(live) > 0) {
      if (check_as_read) {
        TRY_VOID(check_row(read.get(), table.name, read_rules));
      } else {
        written.push_back(sqlite3_last_insert_rowid(live));
      }
    }
  }
  if (rc != SQLITE_DONE) return std::unexpected(db::db_failure(src, rc));
  // A text in a column the archive leaves untyped becomes a number only as
  // the journal's column stores it.
  TRY_VOID(bring_into_range(live, tname, columns, reals));
  // What the archive brought in, as the journal's columns stored it (a row
  // the merge skipped brings nothing).
  db::RawStmt written_row(live, "SELECT " + list + " FROM main." + tname + " WHERE rowid = ?1");
  if (!written_row.ok()) return std::unexpected(db::db_failure(live, written_row.rc()));
  for (const sqlite3_int64 rowid : written) {
    written_row.bind_int64(1, rowid);
    TRY_VOID(check_carried(written_row, table.name, rules));
  }
  return {};
}

// Starts the writing of the live database's files to the disk every few
// milliseconds while the copy and its checkpoint write them, so that the
// checkpoint's syncs find little left to write. It only starts the writing:
// the syncs are what make the copy durable, and they still run.
class EarlyWriteback {
 public:
  explicit EarlyWriteback(const std::filesystem::path& live) {
#ifdef __linux__
    for (const std::string& path : {live.native(), live.native() + "-wal"}) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) fds_.push_back(fd);
    }
    if (!fds_.empty()) thread_ = std::thread([this] { run(); });
#else
    (void)live;
#endif
  }
  ~EarlyWriteback() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    if (thread_.joinable()) thread_.join();
    for (int fd : fds_) ::close(fd);
  }
  EarlyWriteback(const EarlyWriteback&) = delete;
  EarlyWriteback& operator=(const EarlyWriteback&) = delete;

 private:
  void run() {
#ifdef __linux__
    std::unique_lock lock(mutex_);
    while (!stopped_.wait_for(lock, std::chrono::milliseconds(20), [&] { return stop_; })) {
      for (int fd : fds_) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
#endif
  }

  std::vector<int> fds_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::thread thread_;
};

// Folds the log into the database file and cuts it back (writers waiting
// meanwhile only for the last frames, which the first pass leaves). A log
// that cannot be cut back yet (what it folds in meets a full disk, a reader
// stays) is tried again a few seconds later, until it is.
void cut_back_log(const std::shared_ptr<db::RawDb>& conn,
                  const std::function<void(std::function<void()>)>& again_later) {
  sqlite3_wal_checkpoint_v2(conn->get(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  const int rc =
      sqlite3_wal_checkpoint_v2(conn->get(), "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (rc == SQLITE_OK || !again_later) return;
  again_later([conn, again_later] { cut_back_log(conn, again_later); });
}

void cut_back_log_later(db::RawDb conn, const CopySteps& steps) {
  auto cut_back = [own = std::make_shared<db::RawDb>(std::move(conn)), again = steps.again_later] {
    cut_back_log(own, again);
  };
  if (steps.later) {
    steps.later(std::move(cut_back));
  } else {
    cut_back();
  }
}

}  // namespace

std::int64_t copy_list_size() { return static_cast<std::int64_t>(kCopyList.size()); }

Result<void> check_source_journal(const std::filesystem::path& source, db::Pool& live) {
  db::RawDb src = TRY(open_source(source));
  if (!is_plain_table(src.get(), db::kMigrationTable) || !known_migrations(src.get())) {
    return std::unexpected(not_a_journal());
  }
  auto conn = TRY(live.acquire());
  for (const auto& table : kCopyList) {
    if (!is_plain_table(src.get(), table.name)) return std::unexpected(not_a_journal());
    auto theirs = db::raw_columns(src.get(), table.name);
    auto local = db::raw_columns(conn.handle(), table.name);
    if (!local) return std::unexpected(AppError::internal("無法讀取資料表結構"));
    if (!theirs || theirs->empty()) return std::unexpected(not_a_journal());
    const std::set<std::string> known(local->begin(), local->end());
    for (const auto& c : *theirs) {
      if (!known.contains(c)) return std::unexpected(not_a_journal());
    }
    const bool has_key = std::find(theirs->begin(), theirs->end(), table.key) != theirs->end();
    if (!has_key) return std::unexpected(not_a_journal());
  }
  db::RawStmt encoding(src.get(), "PRAGMA encoding");
  if (!encoding.ok() || encoding.step() != SQLITE_ROW) {
    return std::unexpected(db::db_failure(src.get(), encoding.rc()));
  }
  if (const std::string name = encoding.text(0); name != "UTF-8") {
    return std::unexpected(AppError::validation(kOtherEncoding + name));
  }
  return {};
}

namespace {

// Moves the journal's last backup time up to `floor` when it is earlier (as
// times: their offsets may differ), unreadable or absent; an unreadable
// floor changes nothing.
Result<void> keep_last_backup_from(sqlite3* db, const std::optional<std::string>& floor) {
  const auto floor_ms = floor ? util::parse_rfc3339_ms(*floor) : std::nullopt;
  if (!floor_ms) return {};
  const auto current = TRY(db::get_setting(db, kLastBackupAt));
  if (current) {
    if (const auto ms = util::parse_rfc3339_ms(*current); ms && *ms >= *floor_ms) return {};
  }
  return db::set_setting(db, kLastBackupAt, *floor);
}

}  // namespace

Result<std::int64_t> copy_tables(const std::filesystem::path& source,
                                 const std::filesystem::path& live, bool merge,
                                 const CopySteps& steps) {
  db::RawDb src = TRY(open_source(source));
  // Foreign keys off lets rows go in any order and keeps ON DELETE CASCADE
  // from firing on replaced parents. This connection is never pooled.
  db::RawDb conn(TRY(db::open_connection(live, false)));
  // The commit would checkpoint the whole copy before returning; this
  // connection checkpoints it itself, after the reply.
  sqlite3_wal_autocheckpoint(conn.get(), 0);
  if (!merge) {
    // The overwrite copies each table in one statement, reading the archive
    // attached to this connection; its schema is as untrusted here as on
    // the source connection.
    sqlite3_db_config(conn.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(conn.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // Most pages the deletion frees are filled again by the copy: zeroing
    // them first only doubles the writing. FAST still clears old rows from
    // the pages that stay in use; a page left free may keep them, as the
    // pre-import snapshot beside the journal does anyway.
    TRY_VOID(db::exec(conn.get(), "PRAGMA secure_delete = FAST"));
    db::RawStmt attach(conn.get(), "ATTACH DATABASE ?1 AS " + std::string(kSourceSchema));
    if (!attach.ok()) return std::unexpected(db::db_failure(conn.get(), attach.rc()));
    attach.bind_text(1, source.native());
    TRY_VOID(check_done(conn.get(), attach.step()));
  }
  // Records copied as stored are checked by no one on the way in: every
  // table the copy reads gets SQLite's full check, with its indexes, beside
  // the copy, and when one fails the copy is made again value by value, as a
  // damaged archive always was (its bad values then fail as constraint or
  // corruption errors). The tables are checked on a few connections at once:
  // the whole check took as long as the copy, and the largest table alone
  // takes about half of it.
  std::vector<db::RawDb> check_conns;
  std::atomic<bool> stop_check{false};
  std::future<bool> sound;
  if (!merge) {
    for (int i = 0; i < kCheckConnections; ++i) {
      check_conns.push_back(TRY(open_source(source, Open::ForCheck)));
      sqlite3_progress_handler(
          check_conns.back().get(), 1000,
          [](void* stop) { return static_cast<std::atomic<bool>*>(stop)->load() ? 1 : 0; },
          &stop_check);
    }
    sound = std::async(std::launch::async, [&check_conns] {
      std::atomic<std::size_t> next{0};
      std::atomic<bool> failed{false};
      auto check_tables = [&](sqlite3* db) {
        for (std::size_t k = next++; k < kCopyList.size() && !failed; k = next++) {
          db::RawStmt check(db,
                            "PRAGMA integrity_check(" + db::quote_ident(kCopyList[k].name) + ")");
          if (!check.ok() || check.step() != SQLITE_ROW || check.text(0) != "ok") failed = true;
        }
      };
      std::vector<std::thread> others;
      for (std::size_t i = 1; i < check_conns.size(); ++i) {
        others.emplace_back(check_tables, check_conns[i].get());
      }
      check_tables(check_conns.front().get());
      for (auto& t : others) t.join();
      return !failed;
    });
  }
  // The archive's values, checked beside the copy on a connection of their
  // own (the copy's is busy with it): a value that its column in the journal
  // would not carry refuses the archive before the commit.
  std::vector<ArchiveValues> archive_values;
  std::optional<db::RawDb> values_conn;
  std::future<Result<void>> carried;
  if (!merge) {
    for (const auto& table : kCopyList) {
      archive_values.push_back(TRY(archive_values_of(src.get(), conn.get(), table.name)));
    }
    values_conn.emplace(TRY(open_source(source)));
    sqlite3_progress_handler(
        values_conn->get(), 1000,
        [](void* stop) { return static_cast<std::atomic<bool>*>(stop)->load() ? 1 : 0; },
        &stop_check);
    carried = std::async(std::launch::async,
                         [&] { return check_archive_values(values_conn->get(), archive_values); });
  }
  // Whatever way this ends, a check nobody waits for stops early.
  struct StopCheck {
    std::atomic<bool>& stop;
    ~StopCheck() { stop = true; }
  } stop_when_done{stop_check};

  // The journal's import mark, and its count of commits by other
  // connections, before the lock: what `before_lock` prepares is for this
  // journal.
  const std::int64_t current_mark = TRY(read_number(conn.get(), "PRAGMA main.user_version"));
  const std::int64_t seen = TRY(read_number(conn.get(), "PRAGMA main.data_version"));
  const std::int64_t mark = next_import_mark(current_mark);
  if (steps.before_lock) TRY_VOID(steps.before_lock(mark));

  // A copy that never commits leaves its frames in the log, the more of
  // them the further it got (all the room of a disk filled meanwhile): the
  // log is cut back then as after a commit, so that a refused restore keeps
  // no room taken.
  struct CutBackUnlessCommitted {
    std::function<void()> cut_back;
    bool armed = false;
    ~CutBackUnlessCommitted() {
      if (armed) cut_back();
    }
  } rolled_back{[&] {
    // The archive's database goes with the copy, not with the cut-back.
    if (!merge) {
      (void)db::exec(conn.get(), ("DETACH DATABASE " + std::string(kSourceSchema)).c_str());
    }
    cut_back_log_later(std::move(conn), steps);
  }};

  // What the log holds already goes into the database file first, while
  // the disk has room for it: a copy that then fails leaves a log that holds
  // nothing more to fold in, which the cut-back empties even on a full disk.
  sqlite3_wal_checkpoint_v2(conn.get(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);

  Counters counters;
  EarlyWriteback writeback(live);
  {
    // Writers that meet the lock wait for the copy to end; released once
    // it committed or rolled back.
    std::optional<db::LongWrite> holding;
    db::TxGuard tx(conn.get());
    TRY_VOID(db::exec(conn.get(), "BEGIN IMMEDIATE"));
    rolled_back.armed = true;
    holding.emplace(conn.get());
    const auto locked_at = std::chrono::steady_clock::now();
    // Imports commit one at a time; only another process could get here.
    if (TRY(read_number(conn.get(), "PRAGMA main.user_version")) != current_mark) {
      return std::unexpected(AppError::internal("日誌在匯入期間被另一個匯入變更"));
    }
    const bool changed = TRY(read_number(conn.get(), "PRAGMA main.data_version")) != seen;
    if (steps.locked) TRY_VOID(steps.locked(changed));
    // A merge brings in no backup of this journal: its own time stays.
    std::optional<std::string> last_backup_floor = steps.exported_at;
    if (merge) last_backup_floor = TRY(db::get_setting(conn.get(), kLastBackupAt));
    if (!merge) {
      for (auto it = kCopyList.rbegin(); it != kCopyList.rend(); ++it) {
        TRY_VOID(db::exec(conn.get(), ("DELETE FROM main." + db::quote_ident(it->name)).c_str()));
      }
      TRY_VOID(db::exec(conn.get(), "SAVEPOINT import_rows"));
    }
    auto copy_all = [&](Records records) -> Result<void> {
      for (const auto& table : kCopyList) {
        TRY_VOID(copy_table(src.get(), conn.get(), table, merge, records, counters));
      }
      return {};
    };
    Result<void> copied = copy_all(merge ? Records::Reencode : Records::AsStored);
    // Copying as stored also reads the archive's indexes, which copying
    // value by value never did: a failure there gets the second way too.
    if (counters.stored_copies > 0 && (!copied || !sound.get())) {
      if (auto back = db::exec(conn.get(), "ROLLBACK TO import_rows"); !back) {
        return std::unexpected(copied ? back.error() : copied.error());
      }
      counters = {};
      copied = copy_all(Records::Reencode);
    }
    TRY_VOID(std::move(copied));
    if (carried.valid()) TRY_VOID(carried.get());
    if (!merge) TRY_VOID(db::exec(conn.get(), "RELEASE import_rows"));
    TRY_VOID(keep_last_backup_from(conn.get(), last_backup_floor));
    TRY_VOID(db::exec(conn.get(), ("PRAGMA main.user_version = " + std::to_string(mark)).c_str()));
    if (steps.before_commit) TRY_VOID(steps.before_commit());
    TRY_VOID(tx.commit());
    rolled_back.armed = false;
    log::info("backup import: the journal's write lock was held for " +
              std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - locked_at)
                                 .count()) +
              " ms");
    // The first writer let go checkpoints the rows into the database file,
    // which grows by them: the archive's database is closed, and its copy
    // gone, before then, so the disk never holds the three at once.
    if (!merge)
      (void)db::exec(conn.get(), ("DETACH DATABASE " + std::string(kSourceSchema)).c_str());
    stop_check = true;
    if (sound.valid()) sound.wait();
    if (carried.valid()) carried.wait();
    check_conns.clear();
    values_conn.reset();
    src.close();
    if (steps.committed) steps.committed();
  }
  // The commit is durable once the WAL is on disk, which the reply waits
  // for (a failed sync is no worse than the commit's own, unsynced, write).
  // Writing the copy into the database file, the checkpoint, can come after
  // the reply: until then readers find the rows in the WAL.
  auto synced = std::async(std::launch::async, [wal = live.native() + "-wal"] {
    const int fd = ::open(wal.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
#ifdef __linux__
    (void)::fdatasync(fd);
#else
    (void)::fsync(fd);
#endif
    ::close(fd);
  });
  Result<void> after = steps.after_commit ? steps.after_commit() : Result<void>{};
  synced.get();
  cut_back_log_later(std::move(conn), steps);
  TRY_VOID(std::move(after));
  return counters.rows_applied;
}

}  // namespace tavvik::backup::detail
