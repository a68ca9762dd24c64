#pragma once
// The free space the server sees, for as long as the guard lives: fixed
// figures, or figures that follow what is written under a folder (the data
// folder of a test server), as a real disk's would.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <system_error>

#include <sys/stat.h>

#include "util/files.h"

namespace tavvik::test {

// The blocks the files under `folder` take.
inline std::uint64_t allocated_under(const std::filesystem::path& folder) {
  std::uint64_t bytes = 0;
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(folder, ec);
  for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      bytes += static_cast<std::uint64_t>(st.st_blocks) * 512;
    }
  }
  return bytes;
}

struct FakeDiskSpace {
  FakeDiskSpace(std::uint64_t capacity, std::uint64_t available) {
    util::set_disk_space_for_tests(std::filesystem::space_info{capacity, available, available});
  }
  // `available` now; less what is written under `follow` from now on.
  FakeDiskSpace(std::uint64_t capacity, std::uint64_t available,
                const std::filesystem::path& follow) {
    const std::uint64_t base = allocated_under(follow);
    util::set_disk_space_for_tests(std::function<std::filesystem::space_info()>([=] {
      const std::uint64_t now = allocated_under(follow);
      const std::uint64_t left =
          now > base ? available - std::min(available, now - base) : available + (base - now);
      return std::filesystem::space_info{capacity, left, left};
    }));
  }
  ~FakeDiskSpace() { util::set_disk_space_for_tests(std::nullopt); }
  FakeDiskSpace(const FakeDiskSpace&) = delete;
  FakeDiskSpace& operator=(const FakeDiskSpace&) = delete;
};

}  // namespace tavvik::test
