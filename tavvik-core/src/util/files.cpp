#include "util/files.h"

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace tavvik::util {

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

namespace {
// What the live budgets hold between them, and the running sum of what
// budgets held when they ended. Some of the held bytes may be on the disk
// already, and so out of the free space too: counting them twice errs
// towards a refusal.
std::mutex held_mutex;
std::uint64_t held_by_budgets = 0;
std::uint64_t held_when_ended = 0;
}  // namespace

std::uint64_t FreeMargin::of(std::uint64_t capacity) const {
  const std::uint64_t part = share == 0 ? 0 : std::min(capacity / share, ceiling);
  return std::max(floor, part);
}

SpaceBudget::SpaceBudget(const std::filesystem::path& folder, FreeMargin margin) {
  {
    std::lock_guard lock(held_mutex);
    ended_ = held_when_ended;
  }
  auto info = disk_space(folder);
  if (!info) return;
  bounded_ = true;
  const std::uint64_t keep = margin.of(info->capacity);
  room_ = info->available > keep ? info->available - keep : 0;
}

SpaceBudget::~SpaceBudget() {
  std::lock_guard lock(held_mutex);
  held_by_budgets -= held_;
  held_when_ended += held_;
}

bool SpaceBudget::take(std::uint64_t size) {
  std::lock_guard lock(held_mutex);
  if (bounded_) {
    // Everything held now, and what stayed behind budgets that ended since
    // this one was made.
    const std::uint64_t used = held_by_budgets + (held_when_ended - ended_);
    if (used > room_ || size > room_ - used) return false;
  }
  held_ += size;
  held_by_budgets += size;
  return true;
}

void SpaceBudget::give_back(std::uint64_t size) {
  const std::uint64_t freed = std::min(size, held_);
  std::lock_guard lock(held_mutex);
  held_ -= freed;
  held_by_budgets -= freed;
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

}  // namespace tavvik::util
