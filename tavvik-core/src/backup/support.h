#pragma once
// Small owners shared by the export and the import: temporary files that
// vanish unless kept, a file written on a thread of its own, a streaming
// SHA-256, raw SQLite handles for the archive's own database and the
// import's dedicated connection.

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "tavvik/error.h"

struct evp_md_ctx_st;

namespace tavvik::backup::detail {

// Name prefixes of the temporary files in `backups`: the import's uploaded
// archive, its database, its staged attachments and its plan of moves; a
// snapshot before it is complete; the export's copy and archive; a file
// received from a LAN peer.
inline constexpr std::string_view kImportUploadPrefix = "import-upload-";
inline constexpr std::string_view kImportSourcePrefix = "import-src-";
inline constexpr std::string_view kImportFilePrefix = "import-file-";
inline constexpr std::string_view kImportPlanPrefix = "import-plan-";
inline constexpr std::string_view kSnapshotTempPrefix = "snapshot-tmp-";
inline constexpr std::string_view kExportCopyPrefix = "export-tmp-";
inline constexpr std::string_view kExportArchivePrefix = "export-";
// Every file the LAN routes stage (lan-upload-*, lan-exchange-*) starts so.
inline constexpr std::string_view kLanStagingPrefix = "lan-";

// Removes every temporary file a server that stopped short (a crash, a kill)
// left in `backups`, and the snapshots it left half written; run at start,
// before any request, once interrupted imports are finished.
void remove_leftovers(const std::filesystem::path& backups);

// Syncs a file's data, or a folder's entries, to the disk.
bool sync_path(const std::filesystem::path& path);

// Syncs everything written to the file system that holds `folder`: one call
// in place of one sync per file, which costs a journal commit each.
bool sync_file_system(const std::filesystem::path& folder);

// Starts writing a file's data to the disk without waiting for it, so that a
// later sync finds little left to write.
void start_writeback(int fd);

// Renames `from` to `to` unless `to` exists (then EEXIST, nothing moved).
std::error_code rename_no_replace(const std::filesystem::path& from,
                                  const std::filesystem::path& to);

// Free and total space of the disk holding `folder`; tests may set the
// figures the import sees.
std::optional<std::filesystem::space_info> disk_space(const std::filesystem::path& folder);
void set_disk_space_for_tests(std::optional<std::filesystem::space_info> space);

// A path removed when the guard goes, unless released.
class TempPath {
 public:
  TempPath() = default;
  explicit TempPath(std::filesystem::path path) : path_(std::move(path)) {}
  TempPath(TempPath&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  TempPath& operator=(TempPath&&) = delete;
  TempPath(const TempPath&) = delete;
  ~TempPath();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path release();

 private:
  std::filesystem::path path_;
};

// A file written on a thread of its own, from a few buffers of fixed size:
// whoever hands the bytes in goes on while the disk takes the last buffers.
class BackgroundWriter {
 public:
  // Takes `out` over; it is closed by finish().
  explicit BackgroundWriter(std::FILE* out);
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  // Copies the bytes in; false once a write has failed.
  bool write(const char* data, std::size_t size);
  // Writes what is left and closes the file; the first failure's text.
  std::optional<std::string> finish();

 private:
  void run();
  void hand_over();  // queues the current buffer (the mutex held)

  std::FILE* out_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<char>> free_;
  std::deque<std::vector<char>> full_;
  std::vector<char> current_;
  bool closing_ = false;
  bool finished_ = false;
  std::optional<std::string> error_;
  std::thread thread_;
};

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const void* data, std::size_t size);
  // 64 lower-case hexadecimal digits.
  std::string hex();

 private:
  ::evp_md_ctx_st* ctx_;
};

// Digest of a whole file, read in chunks; the error is the read error's text.
std::expected<std::string, std::string> sha256_file(const std::filesystem::path& path);

// One owner for a raw connection (closed, never pooled).
class RawDb {
 public:
  RawDb() = default;
  explicit RawDb(sqlite3* db) : db_(db) {}
  RawDb(RawDb&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  RawDb& operator=(RawDb&&) = delete;
  RawDb(const RawDb&) = delete;
  ~RawDb() {
    if (db_ != nullptr) sqlite3_close_v2(db_);
  }
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

class RawStmt {
 public:
  RawStmt(sqlite3* db, std::string_view sql);
  ~RawStmt() { sqlite3_finalize(stmt_); }
  RawStmt(const RawStmt&) = delete;
  RawStmt& operator=(const RawStmt&) = delete;
  bool ok() const { return rc_ == SQLITE_OK; }
  int rc() const { return rc_; }
  sqlite3_stmt* get() const { return stmt_; }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return sqlite3_step(stmt_); }
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  void bind_text(int i, std::string_view v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  // The column as text, "" for null.
  std::string text(int i) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

// "name" with inner double quotes doubled; for identifiers from our own lists.
std::string quote_ident(std::string_view name);

// The failure of the last call on `db` as a Database error.
AppError db_failure(sqlite3* db, int rc);

// Column names of `table` in storage order; empty when there is no such table.
std::optional<std::vector<std::string>> raw_columns(sqlite3* db, std::string_view table);

// Runs one statement without parameters on a dedicated connection.
Result<void> exec(sqlite3* db, const char* sql);

// Rolls back unless committed; the connection itself is closed by its owner.
class TxGuard {
 public:
  explicit TxGuard(sqlite3* db) : db_(db) {}
  ~TxGuard();
  TxGuard(const TxGuard&) = delete;
  TxGuard& operator=(const TxGuard&) = delete;
  Result<void> commit();

 private:
  sqlite3* db_;
  bool done_ = false;
};

}  // namespace tavvik::backup::detail
