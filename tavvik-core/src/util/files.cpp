/*
 * Wraps POSIX and Linux calls for syncing, non-replacing renames and folder locks, and keeps the
 * registry of live SpaceBudgets. Each budget adds itself to live_budgets when it is built. take()
 * and short_for() hold live_mutex while missing() sums what every live budget holds but has not
 * yet put on disk, then read the free space through disk_space(), which tests can override.
 * Watches measure file blocks, so a budget learns what it has written without a wrote() call for
 * each write.
 */
#include "util/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavvik::util {

bool sync_path(const std::filesystem::path& path) {
  // A read-only descriptor is enough for fsync, and a folder opens the same way, which syncs its
  // entries.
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
  // syncfs flushes only the file system holding folder; the sync() branch reports no failure.
  const bool ok = ::syncfs(fd) == 0;
  ::close(fd);
  return ok;
#else
  (void)folder;
  ::sync();
  return true;
#endif
}

// Offset 0 with length 0 covers the whole file; the result is ignored, and other systems do
// nothing.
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
  // These errors mean RENAME_NOREPLACE is not available here, so the portable path is tried; any
  // other error, EEXIST included, is returned.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    return {errno, std::generic_category()};
  }
#endif
  // Without the kernel's help: a check, then a plain rename.
  std::error_code ec;
  // symlink_status counts a dangling symlink at to as existing.
  if (std::filesystem::exists(std::filesystem::symlink_status(to, ec))) {
    return std::make_error_code(std::errc::file_exists);
  }
  std::filesystem::rename(from, to, ec);
  return ec;
}

namespace {
std::mutex space_mutex;
std::function<std::filesystem::space_info()> space_for_tests;
}  // namespace

std::optional<std::filesystem::space_info> disk_space(const std::filesystem::path& folder) {
  {
    std::lock_guard lock(space_mutex);
    if (space_for_tests) return space_for_tests();
  }
  std::error_code ec;
  auto info = std::filesystem::space(folder, ec);
  if (ec) return std::nullopt;
  return info;
}

void set_disk_space_for_tests(std::optional<std::filesystem::space_info> space) {
  std::lock_guard lock(space_mutex);
  space_for_tests = nullptr;
  if (space) space_for_tests = [fixed = *space] { return fixed; };
}

void set_disk_space_for_tests(std::function<std::filesystem::space_info()> space) {
  std::lock_guard lock(space_mutex);
  space_for_tests = std::move(space);
}

namespace {
// The live budgets. A take measures their unwritten bytes before the free
// space, so a write landing between the two is counted twice, never missed.
std::mutex live_mutex;
std::vector<SpaceBudget*> live_budgets;

// The blocks a regular file takes: what the free space has lost to it.
std::uint64_t allocated(const char* path) {
  struct stat st {};
  // lstat makes a symlink, folder or missing path count as 0; st_blocks is in 512-byte units.
  if (::lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

// The first name directly in `folder` that begins with `prefix`.
std::string first_named(const std::filesystem::path& folder, const std::string& prefix) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return {};
  std::string out;
  // Directory order decides which of several matches comes back; the result is empty when the
  // folder cannot be opened or nothing matches.
  while (const dirent* e = ::readdir(dir)) {
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) {
      out = e->d_name;
      break;
    }
  }
  ::closedir(dir);
  return out;
}
}  // namespace

std::uint64_t FreeMargin::of(std::uint64_t capacity) const {
  // Example: floor 24 MiB, share 20 and ceiling 1 GiB on a 100 GiB disk: 5 GiB is capped to 1 GiB,
  // which is above the floor, so 1 GiB.
  const std::uint64_t part = share == 0 ? 0 : std::min(capacity / share, ceiling);
  return std::max(floor, part);
}

SpaceBudget::SpaceBudget(const std::filesystem::path& folder, FreeMargin margin)
    : folder_(folder), margin_(margin) {
  std::lock_guard lock(live_mutex);
  live_budgets.push_back(this);
}

SpaceBudget::~SpaceBudget() {
  std::lock_guard lock(live_mutex);
  std::erase(live_budgets, this);
}

std::uint64_t SpaceBudget::unwritten() {
  if (held_ == 0) return 0;
  std::uint64_t written = written_;
  for (auto& w : watches_) {
    if (w.prefix.empty()) {
      const std::uint64_t now = allocated(w.path.c_str());
      // Only growth past base counts; a file that has shrunk below it counts 0.
      written += now > w.base ? now - w.base : 0;
      continue;
    }
    std::uint64_t bytes = w.found.empty() ? 0 : allocated((w.path / w.found).c_str());
    // The cached name is looked up again when its file has gone or is still empty.
    if (bytes == 0) {
      w.found = first_named(w.path, w.prefix);
      if (!w.found.empty()) bytes = allocated((w.path / w.found).c_str());
    }
    written += bytes;
  }
  // Written bytes beyond those held are not counted, so the result never drops below 0.
  return held_ - std::min(held_, written);
}

std::uint64_t SpaceBudget::missing(std::uint64_t size) {
  std::uint64_t unwritten_bytes = 0;
  // Reads every budget's counters and watches, so the caller must hold live_mutex.
  for (SpaceBudget* b : live_budgets) unwritten_bytes += b->unwritten();
  const auto info = disk_space(folder_);
  if (!info) return 0;
  const std::uint64_t keep = margin_.of(info->capacity);
  const std::uint64_t room = info->available > keep ? info->available - keep : 0;
  // Two comparisons, so no sum can overflow.
  if (unwritten_bytes <= room && size <= room - unwritten_bytes) return 0;
  // All that must be free at once, the margin included, less what is:
  // freeing that much lets this take through.
  const auto sum = [](std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
  };
  // Example: 100 MiB available, keep 24, unwritten 50, size 40: the room is 76, which fits the 50
  // but not 40 more, so the shortfall is 24 + 50 + 40 - 100 = 14 MiB.
  return sum(sum(keep, unwritten_bytes), size) - info->available;
}

bool SpaceBudget::take(std::uint64_t size) {
  std::lock_guard lock(live_mutex);
  if (const std::uint64_t short_by = missing(size); short_by > 0) {
    short_by_ = short_by;
    return false;
  }
  held_ += size;
  return true;
}

std::uint64_t SpaceBudget::short_for(std::uint64_t size) {
  std::lock_guard lock(live_mutex);
  return missing(size);
}

void SpaceBudget::give_back(std::uint64_t size) {
  std::lock_guard lock(live_mutex);
  // Clamped at 0: giving back more than is held leaves nothing held.
  held_ -= std::min(size, held_);
}

void SpaceBudget::watch(const std::filesystem::path& path) {
  std::lock_guard lock(live_mutex);
  // Locked because the takes of other budgets read watches_ through unwritten().
  watches_.push_back({path, {}, {}, 0});
}

void SpaceBudget::watch_named(const std::filesystem::path& folder, std::string prefix) {
  std::lock_guard lock(live_mutex);
  watches_.push_back({folder, std::move(prefix), {}, 0});
}

void SpaceBudget::watch_growth(const std::filesystem::path& path) {
  std::lock_guard lock(live_mutex);
  // The blocks the file has now become base, so only later growth counts.
  watches_.push_back({path, {}, {}, allocated(path.c_str())});
}

void SpaceBudget::wrote(std::uint64_t size) {
  std::lock_guard lock(live_mutex);
  written_ += size;
}

bool is_disk_full(int err) { return err == ENOSPC || err == EDQUOT; }

std::string no_room_text(std::uint64_t missing) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  // Rounds up, with at least 1: 1 byte gives 1, and 1 MiB plus 1 byte gives 2.
  const std::uint64_t mib = std::max<std::uint64_t>(1, (missing + kMiB - 1) / kMiB);
  return "磁碟可用空間不足，尚缺 " + std::to_string(mib) + " MiB";
}

TempPath::~TempPath() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

std::filesystem::path TempPath::release() {
  std::filesystem::path out = std::move(path_);
  // A moved-from path has unspecified contents; clearing it keeps the destructor from removing
  // anything.
  path_.clear();
  return out;
}

std::expected<std::unique_ptr<FolderLock>, std::error_code> FolderLock::take(
    const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(ec);
  // Close-on-exec: a program the server starts never inherits the lock.
  const int fd = ::open((folder / kFolderLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  int rc = 0;
  // Retries only when a signal interrupted the call; with LOCK_NB, a lock already held fails at
  // once.
  while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(err == EWOULDBLOCK
                               ? std::make_error_code(std::errc::resource_unavailable_try_again)
                               : std::error_code(err, std::generic_category()));
  }
  return std::unique_ptr<FolderLock>(new FolderLock(fd));
}

FolderLock::~FolderLock() { release(); }

void FolderLock::release() {
  // Closing the only descriptor of the lock file lets the lock go.
  const int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

}  // namespace tavvik::util
