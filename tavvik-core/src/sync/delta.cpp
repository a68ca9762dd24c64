// The delta exchange's apply and export. Table and column names in the SQL
// come only from our own list and the local schema, quoted; every value a
// peer sends is bound.

#include "sync/delta.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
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
#include <span>
#include <utility>

#include "tavvik/db/helpers.h"
#include "tavvik/util/text.h"

#include "backup/support.h"

namespace tavvik::sync {
namespace {

namespace fs = std::filesystem;
using backup::detail::db_failure;
using backup::detail::quote_ident;
using backup::detail::RawDb;
using backup::detail::RawStmt;
using backup::detail::Sha256;
using backup::detail::TxGuard;
using json::describe;

constexpr std::string_view kCareLogs = "care_logs";
constexpr std::string_view kFoodReviews = "pet_food_reviews";

bool is_synced(std::string_view table) {
  const auto& tables = synced_tables();
  return std::find(tables.begin(), tables.end(), table) != tables.end();
}

// ---- JSON text ----

void append_json_string(std::string& out, std::string_view s) {
  if (!util::is_valid_utf8(s)) {
    // Invalid bytes become U+FFFD, as in every other reply.
    out += json::dump(json::OJson(std::string(s)));
    return;
  }
  out += '"';
  for (const char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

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

// Binds one JSON value as the wire format types it.
void bind_json(sqlite3_stmt* st, int index, const json::Json& v) {
  switch (v.type()) {
    case json::Json::value_t::null:
      sqlite3_bind_null(st, index);
      break;
    case json::Json::value_t::boolean:
      sqlite3_bind_int64(st, index, v.get<bool>() ? 1 : 0);
      break;
    case json::Json::value_t::number_integer:
      sqlite3_bind_int64(st, index, v.get<std::int64_t>());
      break;
    case json::Json::value_t::number_unsigned: {
      const auto n = v.get<std::uint64_t>();
      if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        sqlite3_bind_int64(st, index, static_cast<std::int64_t>(n));
      } else {
        sqlite3_bind_double(st, index, static_cast<double>(n));
      }
      break;
    }
    case json::Json::value_t::number_float:
      sqlite3_bind_double(st, index, v.get<double>());
      break;
    case json::Json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      sqlite3_bind_text(st, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      break;
    }
    default: {
      const std::string text = v.dump();
      sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
  }
}

// Writes the rows of one apply on its dedicated connection, caching a
// statement per table and column list.
class RowApplier {
 public:
  explicit RowApplier(sqlite3* db) : db_(db) {}

  Result<void> apply(std::string_view table, const json::Json& row) {
    if (!is_synced(table)) return {};
    const auto id = row.find("id");
    if (id == row.end() || !id->is_string()) return {};
    Table& t = TRY(table_cache(table));
    const std::string incoming = incoming_stamp(table, row);

    t.stamp->bind_text(1, id->get_ref<const std::string&>());
    const bool newer_local = TRY(local_as_new(*t.stamp, incoming));
    if (newer_local) {
      ++summary.skipped_older_rows;
      return {};
    }
    // One review per pet and food: a newer local review with another id must
    // not go through that unique key either.
    if (t.pair) {
      const auto pet = row.find("pet_id");
      const auto food = row.find("food_id");
      if (pet != row.end() && food != row.end()) {
        bind_json(t.pair->get(), 1, *pet);
        bind_json(t.pair->get(), 2, *food);
        bind_json(t.pair->get(), 3, *id);
        if (TRY(local_as_new(*t.pair, incoming))) {
          ++summary.skipped_older_rows;
          return {};
        }
      }
    }

    RawStmt& insert = TRY(insert_for(table, t, row));
    int index = 1;
    for (const auto& [key, value] : row.items()) bind_json(insert.get(), index++, value);
    const int rc = insert.step();
    if (rc != SQLITE_DONE) return std::unexpected(db_failure(db_, rc));
    insert.reset();
    ++summary.applied_rows;
    return {};
  }

  ApplyDeltaSummary summary;

 private:
  struct Table {
    std::set<std::string, std::less<>> columns;
    std::unique_ptr<RawStmt> stamp;
    std::unique_ptr<RawStmt> pair;
    std::map<std::string, std::unique_ptr<RawStmt>, std::less<>> inserts;
  };

  static std::string incoming_stamp(std::string_view table, const json::Json& row) {
    static constexpr std::array<const char*, 3> kCareStamps = {"deleted_at", "reverted_at",
                                                               "created_at"};
    static constexpr std::array<const char*, 1> kRowStamp = {"updated_at"};
    const auto keys = table == kCareLogs ? std::span<const char* const>(kCareStamps)
                                         : std::span<const char* const>(kRowStamp);
    for (const char* key : keys) {
      const auto it = row.find(key);
      if (it != row.end() && it->is_string()) return it->get<std::string>();
    }
    return {};
  }

  // Whether the statement finds a local row stamped at or after `incoming`.
  Result<bool> local_as_new(RawStmt& st, const std::string& incoming) {
    bool found = false;
    int rc = 0;
    while ((rc = st.step()) == SQLITE_ROW) {
      if (incoming <= st.text(0)) found = true;
    }
    st.reset();
    if (rc != SQLITE_DONE) return std::unexpected(db_failure(db_, rc));
    return found;
  }

  Result<RawStmt*> prepared(std::string sql) {
    auto st = std::make_unique<RawStmt>(db_, sql);
    if (!st->ok()) return std::unexpected(db_failure(db_, st->rc()));
    return st.release();
  }

  Result<std::reference_wrapper<Table>> table_cache(std::string_view table) {
    if (auto it = tables_.find(table); it != tables_.end()) return std::ref(it->second);
    Table t;
    auto columns = backup::detail::raw_columns(db_, table);
    if (!columns) return std::unexpected(AppError::internal("無法讀取資料表結構"));
    t.columns.insert(columns->begin(), columns->end());
    const std::string name = quote_ident(table);
    t.stamp.reset(TRY(prepared(table == kCareLogs
                                   ? "SELECT COALESCE(deleted_at, reverted_at, created_at) FROM " +
                                         name + " WHERE id = ?1"
                                   : "SELECT updated_at FROM " + name + " WHERE id = ?1")));
    if (table == kFoodReviews) {
      t.pair.reset(TRY(prepared("SELECT updated_at FROM " + name +
                                " WHERE pet_id = ?1 AND food_id = ?2 AND id IS NOT ?3")));
    }
    return std::ref(tables_.emplace(std::string(table), std::move(t)).first->second);
  }

  // INSERT OR REPLACE naming the row's keys in byte order, each checked
  // against the local schema: a key that is no column fails the apply.
  Result<std::reference_wrapper<RawStmt>> insert_for(std::string_view table, Table& t,
                                                     const json::Json& row) {
    std::string columns;
    std::string params;
    int n = 0;
    for (const auto& [key, value] : row.items()) {
      const auto column = t.columns.find(key);
      if (column == t.columns.end()) {
        return std::unexpected(
            AppError(DbError{SQLITE_ERROR, SQLITE_ERROR,
                             "table " + std::string(table) + " has no column named " + key}));
      }
      if (n++ > 0) {
        columns += ", ";
        params += ", ";
      }
      columns += quote_ident(*column);
      params += "?" + std::to_string(n);
    }
    if (auto it = t.inserts.find(columns); it != t.inserts.end()) return std::ref(*it->second);
    RawStmt* st = TRY(prepared("INSERT OR REPLACE INTO " + quote_ident(table) + " (" + columns +
                               ") VALUES (" + params + ")"));
    return std::ref(*t.inserts.emplace(columns, std::unique_ptr<RawStmt>(st)).first->second);
  }

  sqlite3* db_;
  std::map<std::string, Table, std::less<>> tables_;
};

// Thrown out of the parser's callback to stop at the first failure.
struct StopParse {
  ApplyFailure failure;
};

// Follows the parser through the body and hands every row object under
// "tables" to the applier as soon as it is complete, then drops it. What is
// left (the scalars, the attachment list, anything malformed) is checked
// once the whole body has parsed.
class PayloadWalker {
 public:
  explicit PayloadWalker(RowApplier& applier) : applier_(applier) {}

  bool operator()(int, json::Json::parse_event_t event, json::Json& parsed) {
    using E = json::Json::parse_event_t;
    switch (event) {
      case E::object_start:
        kinds_.push_back('o');
        seen_.emplace_back();
        return true;
      case E::array_start:
        kinds_.push_back('a');
        return true;
      case E::key: {
        const auto& key = parsed.get_ref<const std::string&>();
        if (!seen_.back().insert(key).second) {
          throw StopParse{http::deserialize_rejection("duplicate field `" + key + "`")};
        }
        keys_.resize(kinds_.size());
        keys_.back() = key;
        return true;
      }
      case E::object_end: {
        const bool row = kinds_.size() == 4 && kinds_[0] == 'o' && kinds_[1] == 'o' &&
                         kinds_[2] == 'a' && keys_[0] == "tables";
        kinds_.pop_back();
        seen_.pop_back();
        if (!row) return true;
        if (auto r = applier_.apply(keys_[1], parsed); !r) throw StopParse{std::move(r.error())};
        return false;
      }
      case E::array_end:
        kinds_.pop_back();
        return true;
      case E::value:
        return true;
    }
    return true;
  }

 private:
  RowApplier& applier_;
  std::vector<char> kinds_;                  // open containers, outermost first
  std::vector<std::string> keys_;            // the last key seen in each open object
  std::vector<std::set<std::string>> seen_;  // keys of each open object
};

// The rest of the payload, rows taken out: the shape the wire format asks
// for. Gives the attachment names of the peer's manifest.
std::expected<std::vector<std::string>, http::Rejection> check_payload(const json::Json& doc) {
  auto fail = [](std::string detail) {
    return std::unexpected(http::deserialize_rejection(std::move(detail)));
  };
  if (!doc.is_object())
    return fail("invalid type: " + describe(doc) + ", expected struct SyncDeltaPayload");
  json::Reader reader(doc);
  reader.req_string("device_id");
  reader.req_string("generated_at");
  if (!reader.ok()) return fail(reader.error());
  const auto tables = doc.find("tables");
  if (tables == doc.end()) return fail("missing field `tables`");
  if (!tables->is_object())
    return fail("tables: invalid type: " + describe(*tables) + ", expected a map");
  for (const auto& [name, rows] : tables->items()) {
    if (!rows.is_array()) {
      return fail("tables." + name + ": invalid type: " + describe(rows) + ", expected a sequence");
    }
    // Row objects were taken out as they parsed; anything left is not one.
    if (!rows.empty()) {
      return fail("tables." + name + ": invalid type: " + describe(rows.front()) +
                  ", expected a map");
    }
  }
  const auto media = doc.find("media_manifest");
  if (media == doc.end()) return fail("missing field `media_manifest`");
  if (!media->is_array()) {
    return fail("media_manifest: invalid type: " + describe(*media) + ", expected a sequence");
  }
  std::vector<std::string> names;
  for (const auto& item : *media) {
    if (!item.is_object()) {
      return fail("media_manifest: invalid type: " + describe(item) +
                  ", expected struct MediaFileInfo");
    }
    json::Reader file(item);
    std::string name = file.req_string("filename");
    const json::Json* size = file.raw("size_bytes");
    if (file.ok() && size == nullptr) file.fail("missing field `size_bytes`");
    if (file.ok() && !size->is_number_unsigned()) {
      file.fail("size_bytes: invalid type: " + describe(*size) + ", expected u64");
    }
    file.req_string("sha256");
    if (!file.ok()) return fail("media_manifest: " + file.error());
    names.push_back(std::move(name));
  }
  return names;
}

// ---- export ----

enum class ValueKind { Integer, Real, Any };

ValueKind kind_of(const char* declared) {
  const std::string type = util::to_upper_ascii(declared == nullptr ? "" : declared);
  if (type.find("INT") != std::string::npos) return ValueKind::Integer;
  if (type.find("REAL") != std::string::npos || type.find("FLOA") != std::string::npos ||
      type.find("DOUB") != std::string::npos) {
    return ValueKind::Real;
  }
  return ValueKind::Any;
}

struct OutColumn {
  std::string key;  // the name as JSON text, with its colon
  int index = 0;
  ValueKind kind = ValueKind::Any;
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
      case ValueKind::Integer:
        if (type == SQLITE_INTEGER) {
          append_int(out, sqlite3_column_int64(st, c.index));
        } else {
          out += "null";
        }
        break;
      case ValueKind::Real:
        if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) {
          append_double(out, sqlite3_column_double(st, c.index));
        } else {
          out += "null";
        }
        break;
      case ValueKind::Any:
        if (type == SQLITE_TEXT) {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c.index));
          append_json_string(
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

Result<void> append_table(sqlite3* db, std::string_view table, std::string& out) {
  RawStmt st(db, "SELECT * FROM " + quote_ident(table));
  if (!st.ok()) return std::unexpected(db_failure(db, st.rc()));
  std::vector<OutColumn> columns;
  const int count = sqlite3_column_count(st.get());
  for (int i = 0; i < count; ++i) {
    OutColumn c;
    append_json_string(c.key, sqlite3_column_name(st.get(), i));
    c.key += ':';
    c.index = i;
    c.kind = kind_of(sqlite3_column_decltype(st.get(), i));
    columns.push_back(std::move(c));
  }
  std::sort(columns.begin(), columns.end(), [&](const OutColumn& a, const OutColumn& b) {
    return std::string_view(sqlite3_column_name(st.get(), a.index)) <
           std::string_view(sqlite3_column_name(st.get(), b.index));
  });
  out += '[';
  int rc = 0;
  bool first = true;
  while ((rc = st.step()) == SQLITE_ROW) {
    if (!first) out += ',';
    first = false;
    sqlite_row_to_json_map(st.get(), columns, out);
  }
  if (rc != SQLITE_DONE) return std::unexpected(db_failure(db, rc));
  out += ']';
  return {};
}

}  // namespace

const std::vector<std::string_view>& synced_tables() {
  static const std::vector<std::string_view> kTables = {"pets",
                                                        "weight_logs",
                                                        "health_records",
                                                        "weight_alerts",
                                                        "care_schedules",
                                                        "care_logs",
                                                        "inventory_items",
                                                        "expenses",
                                                        "price_comparisons",
                                                        "food_items",
                                                        "pet_food_reviews",
                                                        "wiki_notes",
                                                        "daily_intake_logs",
                                                        "vital_symptom_logs",
                                                        "lab_results",
                                                        "recurring_expenses",
                                                        "photo_diary_entries",
                                                        "vet_clinics",
                                                        "pet_documents"};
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
  auto fail = [](auto failure) { return std::unexpected(ApplyFailure(std::move(failure))); };
  // Foreign keys off lets rows arrive in any order and keeps replaced parents
  // from cascading. This connection is never pooled.
  auto opened = db::open_connection(pool.options().path, false);
  if (!opened) return fail(AppError(opened.error()));
  RawDb conn(*opened);
  RowApplier applier(conn.get());
  std::vector<std::string> wanted;
  {
    TxGuard tx(conn.get());
    if (auto r = backup::detail::exec(conn.get(), "BEGIN IMMEDIATE"); !r) return fail(r.error());
    PayloadWalker walker(applier);
    json::Json rest;
    try {
      rest = json::Json::parse(body.begin(), body.end(), std::ref(walker), true, false);
    } catch (StopParse& stop) {
      return std::unexpected(std::move(stop.failure));
    } catch (const json::Json::exception& e) {
      return fail(http::json_syntax_rejection(json::parse_failure_text(e)));
    }
    auto names = check_payload(rest);
    if (!names) return fail(names.error());
    wanted = std::move(*names);
    if (auto r = tx.commit(); !r) return fail(r.error());
  }

  std::set<std::string, std::less<>> present;
  for (auto& file : list_upload_files(data_dir / "uploads")) present.insert(std::move(file.name));
  for (auto& name : wanted) {
    if (!present.contains(name)) applier.summary.missing_files.push_back(std::move(name));
  }
  return std::move(applier.summary);
}

Result<std::string> export_delta(db::Pool& pool, const fs::path& data_dir) {
  std::string out = "{\"device_id\":";
  append_json_string(out, installation_id(data_dir));
  out += ",\"generated_at\":";
  append_json_string(out, db::now_iso_utc());
  out += ",\"tables\":{";
  std::vector<std::string_view> tables = synced_tables();
  std::sort(tables.begin(), tables.end());
  {
    auto conn = TRY(pool.acquire());
    bool first = true;
    for (const auto table : tables) {
      if (!first) out += ',';
      first = false;
      append_json_string(out, table);
      out += ':';
      TRY_VOID(append_table(conn.handle(), table, out));
    }
  }
  out += "},\"media_manifest\":[";
  bool first = true;
  for (const auto& file : scan_uploads_manifest(data_dir / "uploads")) {
    if (!first) out += ',';
    first = false;
    out += "{\"filename\":";
    append_json_string(out, file.filename);
    out += ",\"size_bytes\":";
    out += std::to_string(file.size_bytes);
    out += ",\"sha256\":";
    append_json_string(out, file.sha256);
    out += '}';
  }
  out += "]}";
  return out;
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

}  // namespace tavvik::sync
