// The delta exchange's apply and export. Table and column names in the SQL
// come only from our own list and the local schema, quoted; every value a
// peer sends is bound.

#include "sync/delta.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include <iterator>

#include "tavvik/db/helpers.h"
#include "tavvik/json/token_bound.h"
#include "tavvik/log.h"
#include "tavvik/util/text.h"

#include "db/column_rules.h"
#include "db/raw.h"
#include "repo/care_logs.h"
#include "repo/pet_food_reviews.h"
#include "repo/synced_tables.h"
#include "sync/row_spool.h"
#include "util/sha256.h"

namespace tavvik::sync {
namespace {

namespace fs = std::filesystem;
using db::db_failure;
using db::quote_ident;
using db::RawDb;
using db::RawStmt;
using db::TxGuard;
using util::Sha256;

constexpr std::string_view kCareLogs = "care_logs";
constexpr std::string_view kFoodReviews = "pet_food_reviews";
// Room the journal takes per byte of checked rows: the pages they fill with
// their index entries in the WAL, and again in the database file.
constexpr std::uint64_t kJournalPerSpoolByte = 3;

std::mutex hook_mutex;
std::function<void()> locked_hook;

void locked_for_tests() {
  std::function<void()> hook;
  {
    std::lock_guard lock(hook_mutex);
    hook = locked_hook;
  }
  if (hook) hook();
}

// The table's place in synced_tables(), or nothing when it is not exchanged.
std::optional<std::uint8_t> synced_index(std::string_view table) {
  const auto& tables = synced_tables();
  const auto it = std::find(tables.begin(), tables.end(), table);
  if (it == tables.end()) return std::nullopt;
  return static_cast<std::uint8_t>(it - tables.begin());
}

// ---- JSON text ----

void append_int(std::string& out, std::int64_t v) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

// Shortest round-trip form; an integral value keeps ".0" so it stays a float.
void append_double(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  const std::string_view text(buf, static_cast<std::size_t>(end - buf));
  out += text;
  if (text.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

// ---- uploads ----

struct UploadFile {
  std::string name;
  fs::path path;
};

// Regular files directly in `uploads` (a link to one counts) whose names are
// UTF-8; nothing when the folder cannot be listed.
std::vector<UploadFile> list_upload_files(const fs::path& uploads) {
  std::vector<UploadFile> out;
  std::error_code ec;
  fs::directory_iterator it(uploads, ec);
  if (ec) return out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    if (!fs::is_regular_file(it->path(), type_ec)) continue;
    std::string name = it->path().filename().string();
    if (!util::is_valid_utf8(name)) continue;
    out.push_back({std::move(name), it->path()});
  }
  return out;
}

// ---- apply ----

// How a local column takes a peer's value is read from the schema
// (db/column_rules.h), so that a value is refused before it is written
// rather than stored in a form the export cannot carry back.
using db::ColumnKind;
using db::ColumnRule;

std::string describe_cell(const Cell& c) {
  switch (c.type) {
    case Cell::Type::Null:
      return "null";
    case Cell::Type::Bool:
      return std::string("boolean `") + (c.integer != 0 ? "true" : "false") + "`";
    case Cell::Type::Integer:
      return "integer `" + std::to_string(c.integer) + "`";
    case Cell::Type::Unsigned:
      return "integer `" + std::to_string(c.unsigned_value) + "`";
    case Cell::Type::Float:
      return "floating point `" + c.text + "`";
    case Cell::Type::Text: {
      // A message names the value, it does not carry it back whole.
      constexpr std::size_t kShown = 64;
      std::string shown;
      json::append_string(shown, c.text.size() <= kShown ? c.text : c.text.substr(0, kShown));
      if (c.text.size() > kShown) shown.insert(shown.size() - 1, "…");
      return "string " + shown;
    }
    case Cell::Type::List:
    case Cell::Type::Sequence:
      return "sequence";
    case Cell::Type::Map:
      return "map";
  }
  return "value";
}

// The value as bind_cell has the column store it; lists and maps are no
// value.
db::HeldValue stored(const ColumnRule& rule, const Cell& c) {
  using T = Cell::Type;
  using H = db::HeldValue::Class;
  const bool real = rule.kind == ColumnKind::Real;
  switch (c.type) {
    case T::Null:
      return {};
    case T::Bool:
    case T::Integer:
      if (real) return {H::Real, static_cast<double>(c.integer)};
      return {H::Integer, 0, {}, c.integer};
    case T::Unsigned:
      if (real ||
          c.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return {H::Real, static_cast<double>(c.unsigned_value)};
      }
      return {H::Integer, 0, {}, static_cast<std::int64_t>(c.unsigned_value)};
    case T::Float:
      return {H::Real, c.real};
    case T::Text:
    case T::List:
      return {H::Text, 0, c.text};
    case T::Sequence:
    case T::Map:
      return {H::Other};
  }
  return {H::Other};
}

// What is wrong with `c` for the column, or nothing.
std::optional<std::string> check_cell(const ColumnRule& rule, const Cell& c) {
  // A boolean is a value only to an integer column.
  const bool odd_bool = c.type == Cell::Type::Bool && rule.kind != ColumnKind::Integer;
  if (!odd_bool && db::carries(rule, stored(rule, c))) return std::nullopt;
  const char* expected = "a string";
  switch (rule.kind) {
    case ColumnKind::Integer:
      expected = "i64";
      break;
    case ColumnKind::Real:
      expected = "f64";
      break;
    case ColumnKind::Text:
      if (rule.stamp) expected = "a UTC time written YYYY-MM-DDTHH:MM:SS.sssZ";
      break;
    case ColumnKind::TextList:
      expected = "a list of strings (or its JSON text)";
      break;
  }
  // The right type that the column still refuses: an integer past 64 bits,
  // a text that is no list or no time of ours.
  using T = Cell::Type;
  const bool right_type = (c.type == T::Unsigned && rule.kind == ColumnKind::Integer) ||
                          (c.type == T::Text && (rule.kind == ColumnKind::TextList || rule.stamp));
  return std::string(right_type ? "invalid value: " : "invalid type: ") + describe_cell(c) +
         ", expected " + expected;
}

// Binds a value that passed check_cell for its column.
void bind_cell(RawStmt& st, int index, const ColumnRule& rule, const Cell& c) {
  using T = Cell::Type;
  switch (c.type) {
    case T::Null:
      st.bind_null(index);
      return;
    case T::Bool:
    case T::Integer:
      if (rule.kind == ColumnKind::Real) {
        st.bind_double(index, static_cast<double>(c.integer));
      } else {
        st.bind_int64(index, c.integer);
      }
      return;
    case T::Unsigned:
      if (rule.kind == ColumnKind::Real ||
          c.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        st.bind_double(index, static_cast<double>(c.unsigned_value));
      } else {
        st.bind_int64(index, static_cast<std::int64_t>(c.unsigned_value));
      }
      return;
    case T::Float:
      st.bind_double(index, c.real);
      return;
    case T::Text:
    case T::List:
    case T::Sequence:
    case T::Map:
      st.bind_text(index, c.text);
      return;
  }
}

// A synchronised table as the apply sees it: its column rules and the
// statements of its rows.
struct SyncTable {
  std::string name;
  std::vector<ColumnRule> rules;  // storage order
  std::map<std::string, int, std::less<>> index;
  std::vector<int> by_name;  // rule indices in byte order of the names
  int id = -1;
  std::vector<int> stamps;  // the columns whose first text is the row's stamp
  int pet_id = -1;
  int food_id = -1;
  std::unique_ptr<RawStmt> stamp;
  // A copy stamped alike is weighed by its values (repo/synced_tables); the
  // stamp statement then reads the row after it.
  bool weigh_alike = false;
  std::unique_ptr<RawStmt> pair;
  // care_logs: how another copy merges into the one kept (repo/care_logs),
  // for these of its merged columns that the table has.
  std::unique_ptr<RawStmt> merge_into_kept;
  std::vector<int> merged;
  std::map<std::string, std::unique_ptr<RawStmt>, std::less<>> inserts;  // by present columns
};

// Writes the rows of one apply on its dedicated connection, caching the
// schema and the statements per table.
class RowApplier {
 public:
  explicit RowApplier(sqlite3* db) : db_(db) {}

  // The synchronised table's rules and statements.
  Result<SyncTable*> table(std::string_view name) {
    if (auto it = tables_.find(name); it != tables_.end()) return &it->second;
    SyncTable t;
    t.name = std::string(name);
    TRY_VOID(read_rules(t));
    const std::string quoted = quote_ident(name);
    t.weigh_alike = repo::weighs_copies_stamped_alike(name);
    t.stamp.reset(
        TRY(prepared(name == kCareLogs ? std::string(repo::care_logs::sql::kSyncStamp)
                     : t.weigh_alike   ? "SELECT updated_at, * FROM " + quoted + " WHERE id = ?1"
                                       : "SELECT updated_at FROM " + quoted + " WHERE id = ?1")));
    if (name == kFoodReviews) {
      t.pair.reset(TRY(prepared(std::string(repo::pet_food_reviews::sql::kOtherPairStamps))));
    }
    auto find = [&](const char* column) {
      const auto it = t.index.find(column);
      return it == t.index.end() ? -1 : it->second;
    };
    t.id = find("id");
    t.pet_id = find("pet_id");
    t.food_id = find("food_id");
    const std::vector<const char*> stamp_names =
        name == kCareLogs ? std::vector<const char*>{"deleted_at", "reverted_at", "created_at"}
                          : std::vector<const char*>{"updated_at"};
    for (const char* column : stamp_names) {
      if (const int i = find(column); i >= 0) t.stamps.push_back(i);
    }
    if (name == kCareLogs) {
      std::vector<std::string_view> here;
      for (const auto column : repo::care_logs::sql::kMergedColumns) {
        if (const auto it = t.index.find(column); it != t.index.end()) {
          here.push_back(column);
          t.merged.push_back(it->second);
        }
      }
      t.merge_into_kept.reset(TRY(prepared(repo::care_logs::sql::merge_into_kept(here))));
    }
    return &tables_.emplace(t.name, std::move(t)).first->second;
  }

  // Checks every value of the row against its local column; false for a
  // row without a text id, which is no row.
  static std::expected<bool, ApplyFailure> check(const SyncTable& t, const RowValues& row) {
    if (t.id < 0 || !row.present[t.id] || row.cells[t.id].type != Cell::Type::Text) return false;
    for (const int i : t.by_name) {
      if (!row.present[i]) continue;
      if (auto wrong = check_cell(t.rules[i], row.cells[i])) {
        return std::unexpected(
            http::deserialize_rejection(where(t, row) + "." + t.rules[i].name + ": " + *wrong));
      }
    }
    return true;
  }

  // Writes a checked row unless the local one is as new. What only the
  // statement itself would trip on (a key that is no column, a required
  // column left out) fails only a row that is written.
  std::expected<void, ApplyFailure> apply(SyncTable& t, const RowValues& row) {
    using T = Cell::Type;
    std::string_view incoming;
    for (const int i : t.stamps) {
      if (row.present[i] && row.cells[i].type == T::Text) {
        incoming = row.cells[i].text;
        break;
      }
    }
    t.stamp->bind_text(1, row.cells[t.id].text);
    if (TRY(local_kept(t, row, incoming))) {
      // The local check-in stays, with what the peer's copy adds to it.
      if (t.merge_into_kept && TRY(merge_into_kept(t, row))) {
        ++summary.applied_rows;
      } else {
        ++summary.skipped_older_rows;
      }
      return {};
    }
    // One review per pet and food: a newer local review with another id must
    // not go through that unique key either.
    if (t.pair && t.pet_id >= 0 && t.food_id >= 0 && row.present[t.pet_id] &&
        row.present[t.food_id]) {
      bind_cell(*t.pair, 1, t.rules[t.pet_id], row.cells[t.pet_id]);
      bind_cell(*t.pair, 2, t.rules[t.food_id], row.cells[t.food_id]);
      bind_cell(*t.pair, 3, t.rules[t.id], row.cells[t.id]);
      if (TRY(local_as_new(*t.pair, incoming))) {
        ++summary.skipped_older_rows;
        return {};
      }
    }

    if (row.unknown_key) {
      return std::unexpected(ApplyFailure(
          AppError(DbError{SQLITE_ERROR, SQLITE_ERROR,
                           "table " + t.name + " has no column named " + *row.unknown_key})));
    }
    for (const int i : t.by_name) {
      const ColumnRule& rule = t.rules[i];
      if (!row.present[i] && rule.not_null && !rule.has_default) {
        return std::unexpected(
            http::deserialize_rejection(where(t, row) + ": missing field `" + rule.name + "`"));
      }
    }
    RawStmt& insert = TRY(insert_for(t, row));
    int index = 1;
    for (const int i : t.by_name) {
      if (row.present[i]) bind_cell(insert, index++, t.rules[i], row.cells[i]);
    }
    const int rc = insert.step();
    if (rc != SQLITE_DONE) {
      AppError failure = insert.failure(rc);
      insert.reset();
      return std::unexpected(ApplyFailure(std::move(failure)));
    }
    insert.reset();
    ++summary.applied_rows;
    return {};
  }

  ApplyDeltaSummary summary;

 private:
  static std::string where(const SyncTable& t, const RowValues& row) {
    return "tables." + t.name + "[" + std::to_string(row.position) + "]";
  }

  Result<void> read_rules(SyncTable& t) {
    t.rules = TRY(db::column_rules(db_, t.name));
    if (t.rules.empty()) return std::unexpected(AppError::internal("無法讀取資料表結構"));
    for (std::size_t i = 0; i < t.rules.size(); ++i) {
      t.index.emplace(t.rules[i].name, static_cast<int>(i));
    }
    for (const auto& [name, i] : t.index) t.by_name.push_back(i);
    return {};
  }

  // Whether the local row stays against the peer's copy stamped `incoming`:
  // when stamped later or alike, but for a copy stamped alike in a table that
  // weighs one (SyncTable::weigh_alike) whose values sort higher (db::
  // compare_held over the columns it carries, in byte order of the names).
  Result<bool> local_kept(const SyncTable& t, const RowValues& row, std::string_view incoming) {
    RawStmt& st = *t.stamp;
    bool kept = false;
    const int rc = st.step();
    if (rc == SQLITE_ROW) {
      const std::string local = st.text(0);
      kept = incoming <= local;
      if (incoming == local && t.weigh_alike) {
        for (std::size_t k = 0; k < t.by_name.size(); ++k) {
          const int i = t.by_name[k];
          if (!row.present[i]) continue;
          const int order =
              db::compare_held(stored(t.rules[i], row.cells[i]), db::held_value(st.get(), i + 1));
          if (order != 0) {
            kept = order < 0;
            break;
          }
        }
      }
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      AppError failure = st.failure(rc);
      st.reset();
      return std::unexpected(std::move(failure));
    }
    st.reset();
    return kept;
  }

  // Whether the statement finds a local row stamped at or after `incoming`.
  Result<bool> local_as_new(RawStmt& st, std::string_view incoming) {
    bool found = false;
    int rc = 0;
    while ((rc = st.step()) == SQLITE_ROW) {
      if (incoming <= st.text(0)) found = true;
    }
    if (rc != SQLITE_DONE) {
      AppError failure = st.failure(rc);
      st.reset();
      return std::unexpected(std::move(failure));
    }
    st.reset();
    return found;
  }

  // Merges the peer's copy of a check-in into the local one that stays;
  // true when that changed it.
  Result<bool> merge_into_kept(const SyncTable& t, const RowValues& row) {
    RawStmt& st = *t.merge_into_kept;
    bind_cell(st, 1, t.rules[t.id], row.cells[t.id]);
    int param = 2;
    for (const int i : t.merged) {
      if (row.present[i]) {
        bind_cell(st, param++, t.rules[i], row.cells[i]);
      } else {
        st.bind_null(param++);
      }
    }
    const int rc = st.step();
    if (rc != SQLITE_DONE) {
      AppError failure = st.failure(rc);
      st.reset();
      return std::unexpected(std::move(failure));
    }
    st.reset();
    return sqlite3_changes64(db_) > 0;
  }

  Result<RawStmt*> prepared(std::string sql) {
    auto st = std::make_unique<RawStmt>(db_, sql);
    if (!st->ok()) return std::unexpected(db_failure(db_, st->rc()));
    return st.release();
  }

  // INSERT OR REPLACE naming the row's columns in byte order. A column that
  // stays on this journal and that the row leaves out keeps the local row's
  // value: the peer's copy of the row cannot know it. A check-in's undo,
  // deletion and mark are merged with the local copy's (repo/care_logs).
  Result<std::reference_wrapper<RawStmt>> insert_for(SyncTable& t, const RowValues& row) {
    std::string mask(t.by_name.size(), '0');
    for (std::size_t k = 0; k < t.by_name.size(); ++k) {
      if (row.present[t.by_name[k]]) mask[k] = '1';
    }
    if (auto it = t.inserts.find(mask); it != t.inserts.end()) return std::ref(*it->second);
    std::string columns;
    std::string params;
    // The parameter of each column the row names, in byte order of the names.
    std::vector<std::pair<std::string_view, int>> named;
    int id_param = 0;
    for (std::size_t k = 0; k < t.by_name.size(); ++k) {
      if (mask[k] == '0') continue;
      named.emplace_back(t.rules[t.by_name[k]].name, static_cast<int>(named.size()) + 1);
      if (t.by_name[k] == t.id) id_param = named.back().second;
    }
    const bool checkins = t.merge_into_kept != nullptr;
    auto merged = [](std::string_view name) {
      const auto& names = repo::care_logs::sql::kMergedColumns;
      return std::find(names.begin(), names.end(), name) != names.end();
    };
    auto add = [&](std::string_view name, const std::string& value) {
      if (!columns.empty()) {
        columns += ", ";
        params += ", ";
      }
      columns += quote_ident(name);
      params += value;
    };
    for (const auto& [name, n] : named) {
      add(name, checkins && merged(name) ? repo::care_logs::sql::merged_value(name, n, id_param)
                                         : "?" + std::to_string(n));
    }
    for (std::size_t k = 0; k < t.by_name.size(); ++k) {
      const std::string& name = t.rules[t.by_name[k]].name;
      if (mask[k] == '1') continue;
      // The check-in's mark is the one local column; its undo and deletion
      // stay too when a peer's copy leaves them out.
      if (checkins && merged(name)) {
        add(name, repo::care_logs::sql::merged_value(name, 0, id_param));
      }
    }
    RawStmt* st = TRY(prepared("INSERT OR REPLACE INTO " + quote_ident(t.name) + " (" + columns +
                               ") VALUES (" + params + ")"));
    return std::ref(*t.inserts.emplace(mask, std::unique_ptr<RawStmt>(st)).first->second);
  }

  sqlite3* db_;
  std::map<std::string, SyncTable, std::less<>> tables_;
};

// Reads a payload as the parser meets it, without building it: each row of
// a synchronised table is collected into one reused RowValues, checked and
// put into the spool when it closes; everything else the wire format does not use
// is only counted through. The depth of open lists and objects is bounded,
// and nothing here recurses, so the peer's nesting costs neither stack nor
// memory.
class PayloadReader {
 public:
  using Json = json::Json;

  PayloadReader(RowApplier& applier, RowSpool& spool) : applier_(applier), spool_(spool) {}

  // What stopped the read, when the reader stopped it.
  std::optional<ApplyFailure> failure;
  // The peer's attachment names, in its order.
  std::vector<std::string> wanted;

  // The payload's own members were all there; call after a complete parse.
  bool complete() {
    for (const auto& [bit, name] : kRootKeys) {
      if ((root_seen_ & bit) == 0) return refuse("missing field `" + std::string(name) + "`");
    }
    return true;
  }

  // ---- the parser's events ----

  bool null() { return scalar(Cell{}); }
  bool boolean(bool v) {
    Cell c;
    c.type = Cell::Type::Bool;
    c.integer = v ? 1 : 0;
    return scalar(std::move(c));
  }
  bool number_integer(Json::number_integer_t v) {
    Cell c;
    c.type = Cell::Type::Integer;
    c.integer = v;
    return scalar(std::move(c));
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    Cell c;
    c.type = Cell::Type::Unsigned;
    c.unsigned_value = v;
    return scalar(std::move(c));
  }
  bool number_float(Json::number_float_t v, const Json::string_t& written) {
    Cell c;
    c.type = Cell::Type::Float;
    c.real = v;
    c.text = written;
    return scalar(std::move(c));
  }
  bool string(Json::string_t& v) {
    Cell c;
    c.type = Cell::Type::Text;
    c.text = std::move(v);
    return scalar(std::move(c));
  }
  bool binary(Json::binary_t&) { return scalar(Cell{}); }
  bool start_object(std::size_t) { return start(true); }
  bool start_array(std::size_t) { return start(false); }
  bool end_object() { return end(); }
  bool end_array() { return end(); }
  bool key(Json::string_t& k) {
    if (skip_ > 0) return true;
    switch (stack_.back()) {
      case Frame::Root:
        return known_key(k, kRootKeys, root_seen_, root_key_);
      case Frame::Tables: {
        // Kept for messages only: a made-up name may be megabytes long.
        table_ = util::utf8_shortened(k, json::kShownToken);
        sync_table_ = nullptr;
        rows_seen_ = 0;
        const auto index = synced_index(k);
        if (!index) return true;
        table_index_ = *index;
        if (!synced_seen_.insert(k).second) return refuse("duplicate field `" + k + "`");
        auto t = applier_.table(k);
        if (!t) return stop(ApplyFailure(std::move(t.error())));
        sync_table_ = *t;
        return true;
      }
      case Frame::Row: {
        const auto it = sync_table_->index.find(k);
        column_ = it == sync_table_->index.end() ? -1 : it->second;
        if (column_ < 0) {
          if (!row_.unknown_key) row_.unknown_key = util::utf8_shortened(k, json::kShownToken);
        } else if (row_.present[column_]) {
          return refuse("duplicate field `" + k + "`");
        }
        return true;
      }
      case Frame::Entry:
        return known_key(k, kEntryKeys, entry_seen_, entry_key_);
      default:
        return true;  // no keys in lists
    }
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    if (!failure) failure = ApplyFailure(http::json_syntax_rejection(json::parse_failure_text(e)));
    return false;
  }

 private:
  enum class Frame : std::uint8_t { Root, Tables, Rows, Row, List, Manifest, Entry };
  using Keys = std::array<std::pair<unsigned, std::string_view>, 4>;
  static constexpr Keys kRootKeys = {
      {{1, "device_id"}, {2, "generated_at"}, {4, "tables"}, {8, "media_manifest"}}};
  static constexpr Keys kEntryKeys = {{{1, "filename"}, {2, "size_bytes"}, {4, "sha256"}, {0, ""}}};

  bool stop(ApplyFailure f) {
    if (!failure) failure = std::move(f);
    return false;
  }
  bool refuse(std::string detail) { return stop(http::deserialize_rejection(detail)); }

  // Notes which of `keys` `k` is (0 for none); a key given twice is refused.
  bool known_key(const std::string& k, const Keys& keys, unsigned& seen, unsigned& which) {
    which = 0;
    for (const auto& [bit, name] : keys) {
      if (bit != 0 && k == name) which = bit;
    }
    if (which == 0) return true;
    if ((seen & which) != 0) return refuse("duplicate field `" + k + "`");
    seen |= which;
    return true;
  }

  std::string rows_path() const { return "tables." + table_; }
  std::string column_path() const {
    return rows_path() + "[" + std::to_string(row_.position) + "]." +
           sync_table_->rules[column_].name;
  }
  static const char* container(bool object) { return object ? "map" : "sequence"; }

  bool start(bool object) {
    // Levels open around this one, plus this one.
    if (stack_.size() + skip_ + 1 > static_cast<std::size_t>(json::kMaxDepth)) {
      if (in_row_value()) return refuse(column_path() + ": " + json::too_deep_text());
      return stop(http::json_syntax_rejection(json::too_deep_text()));
    }
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    if (stack_.empty()) {
      if (!object) return refuse("invalid type: sequence, expected struct SyncDeltaPayload");
      stack_.push_back(Frame::Root);
      return true;
    }
    const std::string what = container(object);
    switch (stack_.back()) {
      case Frame::Root:
        switch (root_key_) {
          case 1:
          case 2:
            return refuse(std::string(root_key_ == 1 ? "device_id" : "generated_at") +
                          ": invalid type: " + what + ", expected a string");
          case 4:
            if (!object) return refuse("tables: invalid type: sequence, expected a map");
            stack_.push_back(Frame::Tables);
            return true;
          case 8:
            if (object) return refuse("media_manifest: invalid type: map, expected a sequence");
            stack_.push_back(Frame::Manifest);
            return true;
          default:
            ++skip_;
            return true;
        }
      case Frame::Tables:
        if (object) return refuse(rows_path() + ": invalid type: map, expected a sequence");
        stack_.push_back(Frame::Rows);
        return true;
      case Frame::Rows:
        if (!object) return refuse(rows_path() + ": invalid type: sequence, expected a map");
        if (sync_table_ == nullptr) {
          ++skip_;  // the rows of a table we do not exchange
          return true;
        }
        row_.reset(sync_table_->rules.size());
        row_.position = rows_seen_++;
        column_ = -1;
        stack_.push_back(Frame::Row);
        return true;
      case Frame::Row: {
        if (column_ < 0) {
          ++skip_;
          return true;
        }
        Cell& cell = take_cell();
        if (!object && sync_table_->rules[column_].kind == ColumnKind::TextList) {
          cell.type = Cell::Type::List;
          cell.text = "[";
          stack_.push_back(Frame::List);
          return true;
        }
        // Refused when the row is checked; only its depth is followed.
        cell.type = object ? Cell::Type::Map : Cell::Type::Sequence;
        ++skip_;
        return true;
      }
      case Frame::List:
        row_.cells[column_].type = Cell::Type::Sequence;
        row_.cells[column_].text.clear();
        ++skip_;
        return true;
      case Frame::Manifest:
        if (!object) {
          return refuse("media_manifest: invalid type: sequence, expected struct MediaFileInfo");
        }
        entry_seen_ = 0;
        entry_key_ = 0;
        stack_.push_back(Frame::Entry);
        return true;
      case Frame::Entry:
        switch (entry_key_) {
          case 1:
          case 4:
            return refuse(std::string("media_manifest: ") +
                          (entry_key_ == 1 ? "filename" : "sha256") + ": invalid type: " + what +
                          ", expected a string");
          case 2:
            return refuse("media_manifest: size_bytes: invalid type: " + what + ", expected u64");
          default:
            ++skip_;
            return true;
        }
    }
    return true;
  }

  bool end() {
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    const Frame frame = stack_.back();
    stack_.pop_back();
    switch (frame) {
      case Frame::Row: {
        auto is_row = RowApplier::check(*sync_table_, row_);
        if (!is_row) return stop(std::move(is_row.error()));
        if (!*is_row) return true;
        if (auto kept = spool_.put(table_index_, row_); !kept) {
          return stop(ApplyFailure(std::move(kept.error())));
        }
        return true;
      }
      case Frame::List:
        row_.cells[column_].text.push_back(']');
        return true;
      case Frame::Entry:
        for (const auto& [bit, name] : kEntryKeys) {
          if (bit != 0 && (entry_seen_ & bit) == 0) {
            return refuse("media_manifest: missing field `" + std::string(name) + "`");
          }
        }
        wanted.push_back(std::move(entry_name_));
        entry_name_.clear();
        return true;
      default:
        return true;
    }
  }

  bool scalar(Cell&& c) {
    if (skip_ > 0) return true;
    if (stack_.empty()) {
      return refuse("invalid type: " + describe_cell(c) + ", expected struct SyncDeltaPayload");
    }
    switch (stack_.back()) {
      case Frame::Root:
        switch (root_key_) {
          case 1:
          case 2:
            if (c.type != Cell::Type::Text) {
              return refuse(std::string(root_key_ == 1 ? "device_id" : "generated_at") +
                            ": invalid type: " + describe_cell(c) + ", expected a string");
            }
            return true;
          case 4:
            return refuse("tables: invalid type: " + describe_cell(c) + ", expected a map");
          case 8:
            return refuse("media_manifest: invalid type: " + describe_cell(c) +
                          ", expected a sequence");
          default:
            return true;
        }
      case Frame::Tables:
        return refuse(rows_path() + ": invalid type: " + describe_cell(c) +
                      ", expected a sequence");
      case Frame::Rows:
        return refuse(rows_path() + ": invalid type: " + describe_cell(c) + ", expected a map");
      case Frame::Row:
        if (column_ >= 0) take_cell() = std::move(c);
        return true;
      case Frame::List: {
        Cell& list = row_.cells[column_];
        if (list.type != Cell::Type::List) return true;
        if (c.type != Cell::Type::Text) {
          list.type = Cell::Type::Sequence;
          list.text.clear();
          return true;
        }
        if (list.text.size() > 1) list.text.push_back(',');
        json::append_string(list.text, c.text);
        return true;
      }
      case Frame::Manifest:
        return refuse("media_manifest: invalid type: " + describe_cell(c) +
                      ", expected struct MediaFileInfo");
      case Frame::Entry:
        switch (entry_key_) {
          case 1:
          case 4:
            if (c.type != Cell::Type::Text) {
              return refuse(std::string("media_manifest: ") +
                            (entry_key_ == 1 ? "filename" : "sha256") +
                            ": invalid type: " + describe_cell(c) + ", expected a string");
            }
            if (entry_key_ == 1) entry_name_ = std::move(c.text);
            return true;
          case 2:
            if (c.type != Cell::Type::Unsigned) {
              return refuse("media_manifest: size_bytes: invalid type: " + describe_cell(c) +
                            ", expected u64");
            }
            return true;
          default:
            return true;
        }
    }
    return true;
  }

  // The current column's cell, marked present.
  Cell& take_cell() {
    row_.present[column_] = 1;
    return row_.cells[column_];
  }

  bool in_row_value() const {
    return sync_table_ != nullptr && column_ >= 0 && stack_.size() >= 4 && stack_[3] == Frame::Row;
  }

  RowApplier& applier_;
  RowSpool& spool_;
  std::vector<Frame> stack_;  // open levels that are read, outermost first
  std::size_t skip_ = 0;      // open levels inside a value that is only passed over
  unsigned root_seen_ = 0;
  unsigned root_key_ = 0;
  std::set<std::string, std::less<>> synced_seen_;
  std::string table_;             // the table's name as messages show it
  std::uint8_t table_index_ = 0;  // in synced_tables()
  SyncTable* sync_table_ = nullptr;
  std::size_t rows_seen_ = 0;
  RowValues row_;
  int column_ = -1;
  unsigned entry_seen_ = 0;
  unsigned entry_key_ = 0;
  std::string entry_name_;
};

// Reads a file through a buffer of its own, as the parser's input iterator.
class FileBytes {
 public:
  explicit FileBytes(std::FILE* f) : f_(f), buf_(std::size_t{1} << 16) { fill(); }
  bool at_end() const { return pos_ == len_; }
  char get() const { return buf_[pos_]; }
  void advance() {
    if (++pos_ == len_) fill();
  }
  bool failed() const { return std::ferror(f_) != 0; }

 private:
  void fill() {
    len_ = std::fread(buf_.data(), 1, buf_.size(), f_);
    pos_ = 0;
  }
  std::FILE* f_;
  std::vector<char> buf_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

struct FileIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  FileBytes* src = nullptr;  // none: the end

  char operator*() const { return src->get(); }
  FileIterator& operator++() {
    src->advance();
    return *this;
  }
  FileIterator operator++(int) {
    FileIterator before = *this;
    src->advance();
    return before;
  }
  bool at_end() const { return src == nullptr || src->at_end(); }
  bool operator==(const FileIterator& other) const { return at_end() == other.at_end(); }
};

// Reads and checks the payload between `first` and `last`, then writes its
// rows in one transaction.
template <typename It>
std::expected<ApplyDeltaSummary, ApplyFailure> apply_payload(db::Pool& pool, It first, It last,
                                                             const fs::path& data_dir,
                                                             const ApplyStaging& staging) {
  auto fail = [](auto failure) { return std::unexpected(ApplyFailure(std::move(failure))); };
  // Foreign keys off lets rows arrive in any order and keeps replaced parents
  // from cascading. This connection is never pooled.
  auto opened = db::open_connection(pool.options().path, false);
  if (!opened) return fail(AppError(opened.error()));
  RawDb conn(*opened);
  RowApplier applier(conn.get());
  auto spool = RowSpool::create(data_dir / "backups", staging.budget);
  if (!spool) return fail(spool.error());
  PayloadReader reader(applier, **spool);
  bool parsed = false;
  try {
    parsed = json::sax_parse(std::move(first), std::move(last), &reader);
  } catch (const json::Json::exception& e) {
    return fail(http::json_syntax_rejection(json::parse_failure_text(e)));
  }
  if (reader.failure) return std::unexpected(std::move(*reader.failure));
  if (!parsed || !reader.complete()) {
    if (reader.failure) return std::unexpected(std::move(*reader.failure));
    return fail(http::json_syntax_rejection("incomplete body"));
  }
  if (auto r = (*spool)->rewind(); !r) return fail(r.error());
  if (staging.parsed) {
    if (auto r = staging.parsed(); !r) return fail(r.error());
  }
  // The rows land in the WAL and then in the database file: room for both
  // is held before the lock, so that a journal short of it refuses here.
  if (staging.budget != nullptr && !staging.budget->take(kJournalPerSpoolByte * (*spool)->size())) {
    return fail(no_room(staging.budget->short_by()));
  }
  std::set<std::string, std::less<>> present;
  for (auto& file : list_upload_files(data_dir / "uploads")) present.insert(std::move(file.name));
  for (auto& name : reader.wanted) {
    if (!present.contains(name)) applier.summary.missing_files.push_back(std::move(name));
  }
  {
    // Writes that meet the lock wait for the apply to end, as for an
    // import's copy; released once it committed or rolled back.
    std::optional<db::LongWrite> holding;
    TxGuard tx(conn.get());
    if (auto r = db::exec(conn.get(), "BEGIN IMMEDIATE"); !r) return fail(r.error());
    holding.emplace(conn.get());
    const auto locked_at = std::chrono::steady_clock::now();
    locked_for_tests();
    const auto& tables = synced_tables();
    RowValues row;
    std::uint8_t index = 0;
    while (true) {
      auto more = (*spool)->next(index, row);
      if (!more) return fail(more.error());
      if (!*more) break;
      if (index >= tables.size()) return fail(AppError::internal(kUnreadable));
      auto table = applier.table(tables[index]);
      if (!table) return fail(table.error());
      if (auto r = applier.apply(**table, row); !r) return std::unexpected(std::move(r.error()));
    }
    if (staging.before_commit) {
      if (auto r = staging.before_commit(applier.summary, conn.get()); !r) return fail(r.error());
    }
    if (auto r = tx.commit(); !r) return fail(r.error());
    log::info("lan exchange: the journal's write lock was held for " +
              std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - locked_at)
                                 .count()) +
              " ms");
  }
  return std::move(applier.summary);
}

// ---- export ----

struct OutColumn {
  std::string key;  // the name as JSON text, with its colon
  int index = 0;
  ColumnKind kind = ColumnKind::Text;
};

// Appends the current row as one JSON object, keys in byte order, each value
// read as its column's declared type asks (a value of another storage class
// is null).
void sqlite_row_to_json_map(sqlite3_stmt* st, const std::vector<OutColumn>& columns,
                            std::string& out) {
  out += '{';
  bool first = true;
  for (const auto& c : columns) {
    if (!first) out += ',';
    first = false;
    out += c.key;
    const int type = sqlite3_column_type(st, c.index);
    switch (c.kind) {
      case ColumnKind::Integer:
        if (type == SQLITE_INTEGER) {
          append_int(out, sqlite3_column_int64(st, c.index));
        } else {
          out += "null";
        }
        break;
      case ColumnKind::Real:
        if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) {
          append_double(out, sqlite3_column_double(st, c.index));
        } else {
          out += "null";
        }
        break;
      case ColumnKind::Text:
      case ColumnKind::TextList:
        if (type == SQLITE_TEXT) {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c.index));
          json::append_string(
              out,
              std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(st, c.index))));
        } else if (type == SQLITE_INTEGER) {
          append_int(out, sqlite3_column_int64(st, c.index));
        } else if (type == SQLITE_FLOAT) {
          append_double(out, sqlite3_column_double(st, c.index));
        } else {
          out += "null";
        }
        break;
    }
  }
  out += '}';
}

// Reply text gathered in a buffer and handed on in pieces, so that a whole
// journal is never held at once.
class PieceWriter {
 public:
  explicit PieceWriter(const TextSink& sink) : sink_(sink) { text.reserve(kPiece + kPiece / 4); }
  std::string text;

  Result<void> flush_if_full() { return text.size() >= kPiece ? flush() : Result<void>{}; }
  Result<void> flush() {
    if (text.empty()) return {};
    TRY_VOID(sink_(text));
    text.clear();
    return {};
  }

 private:
  // Kept under malloc's mmap threshold (128 KiB): a buffer past it raises
  // that threshold, and every thread's arena then keeps one freed copy.
  static constexpr std::size_t kPiece = std::size_t{64} << 10;
  const TextSink& sink_;
};

Result<void> append_table(sqlite3* db, std::string_view table, PieceWriter& out) {
  RawStmt st(db, "SELECT * FROM " + quote_ident(table));
  if (!st.ok()) return std::unexpected(db_failure(db, st.rc()));
  std::vector<OutColumn> columns;
  const int count = sqlite3_column_count(st.get());
  for (int i = 0; i < count; ++i) {
    if (is_local_column(table, sqlite3_column_name(st.get(), i))) continue;
    OutColumn c;
    json::append_string(c.key, sqlite3_column_name(st.get(), i));
    c.key += ':';
    c.index = i;
    const char* declared = sqlite3_column_decltype(st.get(), i);
    c.kind = db::kind_of_declared(declared == nullptr ? "" : declared);
    columns.push_back(std::move(c));
  }
  std::sort(columns.begin(), columns.end(), [&](const OutColumn& a, const OutColumn& b) {
    return std::string_view(sqlite3_column_name(st.get(), a.index)) <
           std::string_view(sqlite3_column_name(st.get(), b.index));
  });
  out.text += '[';
  int rc = 0;
  bool first = true;
  while ((rc = st.step()) == SQLITE_ROW) {
    if (!first) out.text += ',';
    first = false;
    sqlite_row_to_json_map(st.get(), columns, out.text);
    TRY_VOID(out.flush_if_full());
  }
  if (rc != SQLITE_DONE) return std::unexpected(db_failure(db, rc));
  out.text += ']';
  return {};
}

}  // namespace

bool is_local_column(std::string_view table, std::string_view column) {
  return table == kCareLogs && column == repo::care_logs::kSwitchedOffColumn;
}

const std::vector<std::string_view>& synced_tables() {
  static const std::vector<std::string_view> kTables(repo::kSyncedTables.begin(),
                                                     repo::kSyncedTables.end());
  return kTables;
}

std::vector<MediaFileInfo> scan_uploads_manifest(const fs::path& uploads) {
  std::vector<MediaFileInfo> out;
  std::vector<char> buf(256 * 1024);
  for (auto& file : list_upload_files(uploads)) {
    std::FILE* f = std::fopen(file.path.c_str(), "rb");
    if (f == nullptr) continue;
    Sha256 sha;
    std::uint64_t size = 0;
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
      sha.update(buf.data(), n);
      size += n;
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) continue;
    out.push_back({std::move(file.name), size, sha.hex()});
  }
  std::stable_sort(out.begin(), out.end(), [](const MediaFileInfo& a, const MediaFileInfo& b) {
    return a.filename < b.filename;
  });
  return out;
}

std::expected<ApplyDeltaSummary, ApplyFailure> apply_delta(db::Pool& pool, std::string_view body,
                                                           const fs::path& data_dir) {
  return apply_payload(pool, body.begin(), body.end(), data_dir, {});
}

std::expected<ApplyDeltaSummary, ApplyFailure> apply_delta_file(db::Pool& pool,
                                                                const fs::path& body,
                                                                const fs::path& data_dir,
                                                                const ApplyStaging& staging) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(body.c_str(), "rb"), &std::fclose);
  if (!f) return std::unexpected(ApplyFailure(AppError::internal(std::strerror(errno))));
  FileBytes bytes(f.get());
  // A read failure looks like a body cut short to the parser: it is ours.
  const auto unreadable = [] { return std::unexpected(AppError::internal(kUnreadable)); };
  ApplyStaging closing = staging;
  closing.parsed = [&]() -> Result<void> {
    if (bytes.failed()) return unreadable();
    f.reset();  // so that the caller may free the body's room before the lock
    return staging.parsed ? staging.parsed() : Result<void>{};
  };
  auto applied = apply_payload(pool, FileIterator{&bytes}, FileIterator{}, data_dir, closing);
  if (f && bytes.failed()) return unreadable();
  return applied;
}

Result<void> write_export_delta(db::Pool& pool, const fs::path& data_dir, const TextSink& sink) {
  const auto manifest = scan_uploads_manifest(data_dir / "uploads");
  auto conn = TRY(pool.acquire());
  return write_export_delta(conn.handle(), data_dir, manifest, sink);
}

Result<void> write_export_delta(sqlite3* conn, const fs::path& data_dir,
                                const std::vector<MediaFileInfo>& manifest, const TextSink& sink) {
  PieceWriter out(sink);
  out.text = "{\"device_id\":";
  json::append_string(out.text, installation_id(data_dir));
  out.text += ",\"generated_at\":";
  json::append_string(out.text, db::now_iso_utc());
  out.text += ",\"tables\":{";
  std::vector<std::string_view> tables = synced_tables();
  std::sort(tables.begin(), tables.end());
  bool first = true;
  for (const auto table : tables) {
    if (!first) out.text += ',';
    first = false;
    json::append_string(out.text, table);
    out.text += ':';
    TRY_VOID(append_table(conn, table, out));
  }
  out.text += "},\"media_manifest\":[";
  first = true;
  for (const auto& file : manifest) {
    if (!first) out.text += ',';
    first = false;
    out.text += "{\"filename\":";
    json::append_string(out.text, file.filename);
    out.text += ",\"size_bytes\":";
    out.text += std::to_string(file.size_bytes);
    out.text += ",\"sha256\":";
    json::append_string(out.text, file.sha256);
    out.text += '}';
    TRY_VOID(out.flush_if_full());
  }
  out.text += "]}";
  return out.flush();
}

Result<std::string> export_delta(db::Pool& pool, const fs::path& data_dir) {
  std::string whole;
  TRY_VOID(write_export_delta(pool, data_dir, [&](std::string_view piece) -> Result<void> {
    whole += piece;
    return {};
  }));
  return whole;
}

std::string summary_json(const ApplyDeltaSummary& summary) {
  json::OJson out;
  out["applied_rows"] = summary.applied_rows;
  out["skipped_older_rows"] = summary.skipped_older_rows;
  out["missing_files"] = json::string_list_json(summary.missing_files);
  return json::dump(out);
}

std::string installation_id(const fs::path& data_dir) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  const fs::path file = data_dir / "device-id";
  {
    std::ifstream in(file);
    std::string id;
    if (in && std::getline(in, id) && id.size() == 26 &&
        id.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ") == std::string::npos) {
      return id;
    }
  }
  const std::string id = db::new_ulid();
  const fs::path temp = data_dir / ("device-id." + id + ".tmp");
  {
    std::ofstream out(temp, std::ios::trunc);
    out << id << '\n';
  }
  std::error_code ec;
  fs::rename(temp, file, ec);
  if (ec) fs::remove(temp, ec);
  return id;
}

void detail::set_apply_locked_hook_for_tests(std::function<void()> hook) {
  std::lock_guard lock(hook_mutex);
  locked_hook = std::move(hook);
}

}  // namespace tavvik::sync
