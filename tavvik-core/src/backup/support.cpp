#include "backup/support.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <fcntl.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <unistd.h>

#include "tavvik/db/db.h"

namespace tavvik::backup::detail {

namespace {

bool is_leftover(std::string_view name) {
  auto named = [&](std::string_view prefix, std::initializer_list<std::string_view> ends) {
    if (!name.starts_with(prefix)) return false;
    return std::any_of(ends.begin(), ends.end(), [&](auto end) { return name.ends_with(end); });
  };
  // A database copy may have left its journal files beside it.
  return named(kImportSourcePrefix, {".db", ".db-wal", ".db-shm", ".db-journal"}) ||
         named(kImportFilePrefix, {".tmp"}) || named(kImportUploadPrefix, {".zip"}) ||
         name.starts_with(kImportPlanPrefix) || name.starts_with(kSnapshotTempPrefix) ||
         named(kExportCopyPrefix, {".db", ".db-journal"}) ||
         // libzip writes the archive under its name and a random suffix first.
         (name.starts_with(kExportArchivePrefix) && name.find(".fernwhist") != name.npos) ||
         // The LAN routes stage uploads and exchanges here too.
         named(kLanStagingPrefix, {".tmp"});
}

// A snapshot beside its rollback journal was cut off while it was written
// (by a build that wrote snapshots under their final name).
bool is_torn_snapshot(const std::filesystem::path& path, std::string_view name) {
  if (!(name.starts_with("pre-import-") || name.starts_with("pre-migrate-"))) return false;
  if (!name.ends_with(".db")) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(path.native() + "-journal", ec);
}

}  // namespace

void remove_leftovers(const std::filesystem::path& backups) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(backups, ec);
  if (ec) return;
  std::vector<fs::path> stale;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    std::error_code st;
    if (!it->is_regular_file(st)) continue;
    if (is_leftover(name)) {
      stale.push_back(it->path());
    } else if (is_torn_snapshot(it->path(), name)) {
      stale.push_back(it->path());
      stale.push_back(it->path().native() + "-journal");
    }
  }
  for (const auto& path : stale) {
    std::error_code rm;
    fs::remove(path, rm);
  }
}

bool sync_path(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool sync_file_system(const std::filesystem::path& folder) {
#ifdef __linux__
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::syncfs(fd) == 0;
  ::close(fd);
  return ok;
#else
  (void)folder;
  ::sync();
  return true;
#endif
}

void start_writeback(int fd) {
#ifdef __linux__
  (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
#endif
}

std::error_code rename_no_replace(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
#ifdef __linux__
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    return {errno, std::generic_category()};
  }
#endif
  // Without the kernel's help: a check, then a plain rename.
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(to, ec))) {
    return std::make_error_code(std::errc::file_exists);
  }
  std::filesystem::rename(from, to, ec);
  return ec;
}

namespace {
std::mutex space_mutex;
std::optional<std::filesystem::space_info> space_for_tests;
}  // namespace

std::optional<std::filesystem::space_info> disk_space(const std::filesystem::path& folder) {
  {
    std::lock_guard lock(space_mutex);
    if (space_for_tests) return space_for_tests;
  }
  std::error_code ec;
  auto info = std::filesystem::space(folder, ec);
  if (ec) return std::nullopt;
  return info;
}

void set_disk_space_for_tests(std::optional<std::filesystem::space_info> space) {
  std::lock_guard lock(space_mutex);
  space_for_tests = space;
}

TempPath::~TempPath() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

std::filesystem::path TempPath::release() {
  std::filesystem::path out = std::move(path_);
  path_.clear();
  return out;
}

namespace {
// Four buffers of 1 MiB: memory stays flat whatever the size of the file.
constexpr std::size_t kWriterBuffer = std::size_t{1} << 20;
constexpr std::size_t kWriterBuffers = 4;
}  // namespace

BackgroundWriter::BackgroundWriter(std::FILE* out) : out_(out) {
  std::setvbuf(out_, nullptr, _IONBF, 0);  // the buffers here are large enough
  for (std::size_t i = 1; i < kWriterBuffers; ++i) free_.emplace_back().reserve(kWriterBuffer);
  current_.reserve(kWriterBuffer);
  thread_ = std::thread([this] { run(); });
}

BackgroundWriter::~BackgroundWriter() { finish(); }

bool BackgroundWriter::write(const char* data, std::size_t size) {
  while (size > 0) {
    const std::size_t n = std::min(size, kWriterBuffer - current_.size());
    current_.insert(current_.end(), data, data + n);
    data += n;
    size -= n;
    if (current_.size() == kWriterBuffer) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !free_.empty() || error_; });
      if (error_) return false;
      hand_over();
    }
  }
  return true;
}

void BackgroundWriter::hand_over() {
  full_.push_back(std::move(current_));
  if (free_.empty()) {
    current_ = {};
  } else {
    current_ = std::move(free_.back());
    free_.pop_back();
  }
  current_.clear();
  changed_.notify_all();
}

void BackgroundWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !full_.empty() || closing_; });
    if (full_.empty()) return;
    std::vector<char> buffer = std::move(full_.front());
    full_.pop_front();
    const bool failed = error_.has_value();  // nothing more is written then
    lock.unlock();
    const bool ok = failed || std::fwrite(buffer.data(), 1, buffer.size(), out_) == buffer.size();
    const int err = errno;
    lock.lock();
    if (!ok) error_ = std::strerror(err);
    free_.push_back(std::move(buffer));
    changed_.notify_all();
  }
}

std::optional<std::string> BackgroundWriter::finish() {
  if (finished_) return error_;
  finished_ = true;
  {
    std::lock_guard lock(mutex_);
    if (!current_.empty()) hand_over();
    closing_ = true;
    changed_.notify_all();
  }
  thread_.join();
  if (std::fclose(out_) != 0 && !error_) error_ = std::strerror(errno);
  return error_;
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::update(const void* data, std::size_t size) { EVP_DigestUpdate(ctx_, data, size); }

std::string Sha256::hex() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx_, digest.data(), &size);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

std::expected<std::string, std::string> sha256_file(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::unexpected(std::string(std::strerror(errno)));
  Sha256 sha;
  std::array<char, 256 * 1024> buf{};
  std::size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) sha.update(buf.data(), n);
  const bool failed = std::ferror(f) != 0;
  const int err = errno;
  std::fclose(f);
  if (failed) return std::unexpected(std::string(std::strerror(err)));
  return sha.hex();
}

RawStmt::RawStmt(sqlite3* db, std::string_view sql) {
  rc_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
}

std::string RawStmt::text(int i) const {
  if (sqlite3_column_type(stmt_, i) == SQLITE_NULL) return {};
  const auto* t = sqlite3_column_text(stmt_, i);
  if (t == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(t),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
}

std::string quote_ident(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

AppError db_failure(sqlite3* db, int rc) { return AppError(db::error_from(db, rc)); }

std::optional<std::vector<std::string>> raw_columns(sqlite3* db, std::string_view table) {
  RawStmt st(db, "SELECT name FROM pragma_table_info(?1)");
  if (!st.ok()) return std::nullopt;
  st.bind_text(1, table);
  std::vector<std::string> out;
  int rc = 0;
  while ((rc = st.step()) == SQLITE_ROW) out.push_back(st.text(0));
  if (rc != SQLITE_DONE) return std::nullopt;
  return out;
}

Result<void> exec(sqlite3* db, const char* sql) {
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(db_failure(db, rc));
  return {};
}

TxGuard::~TxGuard() {
  if (!done_ && sqlite3_get_autocommit(db_) == 0) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

Result<void> TxGuard::commit() {
  TRY_VOID(exec(db_, "COMMIT"));
  done_ = true;
  return {};
}

}  // namespace tavvik::backup::detail
