#include "tavvik/backup/upload_sweep.h"

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include <sqlite3.h>

#include "db/raw.h"

namespace tavvik::backup {
namespace {

namespace fs = std::filesystem;

bool name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

bool plain_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    if (!name_char(c)) return false;
  }
  return true;
}

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const {
    return std::hash<std::string_view>{}(name);
  }
};

// The old files no row has named yet, and the lengths of their names.
struct Candidates {
  std::unordered_set<std::string, NameHash, std::equal_to<>> names;
  std::set<std::size_t> lengths;
};

// Takes out of `candidates` every name that stands anywhere in a run of name
// characters of `text`, not only as the whole run: a name may run on into
// other name characters ("NAME." ending a sentence, "_NAME_", "%2FNAME" in an
// encoded address), and a file kept in doubt costs less than one lost.
void strike_named(std::string_view text, Candidates& candidates) {
  const std::size_t shortest = *candidates.lengths.begin();
  std::size_t i = 0;
  while (i < text.size() && !candidates.names.empty()) {
    while (i < text.size() && !name_char(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && name_char(text[i])) ++i;
    const std::string_view run = text.substr(start, i - start);
    if (run.size() < shortest) continue;
    for (const std::size_t length : candidates.lengths) {
      if (length > run.size()) break;
      for (std::size_t at = 0; at + length <= run.size(); ++at) {
        const auto found = candidates.names.find(run.substr(at, length));
        if (found != candidates.names.end()) candidates.names.erase(found);
      }
    }
  }
}

// Strikes every name the rows of the database `db` hold.
Result<void> strike_named_in(sqlite3* db, Candidates& candidates) {
  std::vector<std::string> tables;
  {
    // Tables with a column for a file's address first: once every name is
    // found there, the large logs and ledgers are not read at all.
    db::RawStmt list(db,
                     "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                     "'sqlite_%' ORDER BY instr(lower(sql), 'url') = 0");
    if (!list.ok()) return std::unexpected(list.failure(list.rc()));
    int rc = SQLITE_ROW;
    while ((rc = list.step()) == SQLITE_ROW) tables.push_back(list.text(0));
    if (rc != SQLITE_DONE) return std::unexpected(list.failure(rc));
  }
  for (const auto& table : tables) {
    db::RawStmt rows(db, "SELECT * FROM " + db::quote_ident(table));
    if (!rows.ok()) return std::unexpected(rows.failure(rows.rc()));
    const int columns = sqlite3_column_count(rows.get());
    int rc = SQLITE_ROW;
    while (!candidates.names.empty() && (rc = rows.step()) == SQLITE_ROW) {
      for (int c = 0; c < columns && !candidates.names.empty(); ++c) {
        const int type = sqlite3_column_type(rows.get(), c);
        if (type != SQLITE_TEXT && type != SQLITE_BLOB) continue;
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(rows.get(), c));
        const int size = sqlite3_column_bytes(rows.get(), c);
        if (bytes != nullptr)
          strike_named(std::string_view(bytes, static_cast<std::size_t>(size)), candidates);
      }
    }
    if (!candidates.names.empty() && rc != SQLITE_DONE) return std::unexpected(rows.failure(rc));
    if (candidates.names.empty()) break;
  }
  return {};
}

}  // namespace

Result<std::int64_t> sweep_unreferenced_uploads(db::Pool& pool, const fs::path& uploads,
                                                std::chrono::seconds min_age) {
  Candidates candidates;
  const auto cutoff = fs::file_time_type::clock::now() - min_age;
  std::error_code ec;
  fs::directory_iterator it(uploads, ec);
  if (ec) return 0;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return 0;
    std::error_code file_ec;
    if (!it->is_regular_file(file_ec) || it->is_symlink(file_ec)) continue;
    std::string name = it->path().filename().string();
    if (!plain_name(name)) continue;
    const auto changed = fs::last_write_time(it->path(), file_ec);
    if (file_ec || changed > cutoff) continue;
    candidates.lengths.insert(name.size());
    candidates.names.insert(std::move(name));
  }
  if (candidates.names.empty()) return 0;

  {
    auto conn = TRY(pool.acquire());
    sqlite3* db = conn.handle();
    // One read transaction: every table is read as of one moment.
    TRY_VOID(db::exec(db, "BEGIN"));
    db::TxGuard tx(db);
    TRY_VOID(strike_named_in(db, candidates));
  }
  // The journal an overwrite restore replaced lives on in its snapshot: what
  // it names stays with it. A snapshot that cannot be read keeps every file.
  std::error_code list_ec;
  for (fs::directory_iterator snap(uploads.parent_path() / "backups", list_ec), end;
       !list_ec && snap != end && !candidates.names.empty(); snap.increment(list_ec)) {
    const std::string name = snap->path().filename().string();
    if (!name.starts_with("pre-import-") || !name.ends_with(".db")) continue;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(snap->path().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    db::RawDb copy(raw);
    if (rc != SQLITE_OK) return 0;
    if (!strike_named_in(copy.get(), candidates)) return 0;
  }
  if (list_ec) return 0;

  std::int64_t removed = 0;
  for (const auto& name : candidates.names) {
    std::error_code remove_ec;
    if (fs::remove(uploads / name, remove_ec)) ++removed;
  }
  return removed;
}

}  // namespace tavvik::backup
