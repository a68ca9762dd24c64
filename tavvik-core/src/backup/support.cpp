#include "backup/support.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <openssl/evp.h>

#include "tavvik/db/db.h"

namespace tavvik::backup::detail {

void remove_import_leftovers(const std::filesystem::path& backups) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(backups, ec);
  if (ec) return;
  std::vector<fs::path> stale;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // The database copy may have left its journal files beside it.
    const bool source = name.starts_with(kImportSourcePrefix) &&
                        (name.ends_with(".db") || name.ends_with(".db-wal") ||
                         name.ends_with(".db-shm") || name.ends_with(".db-journal"));
    const bool staged = name.starts_with(kImportFilePrefix) && name.ends_with(".tmp");
    const bool upload = name.starts_with(kImportUploadPrefix) && name.ends_with(".zip");
    // The LAN routes stage attachments and exchanges here too.
    const bool lan = name.starts_with("lan-") && name.ends_with(".tmp");
    std::error_code st;
    if ((source || staged || upload || lan) && it->is_regular_file(st)) stale.push_back(it->path());
  }
  for (const auto& path : stale) {
    std::error_code rm;
    fs::remove(path, rm);
  }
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
