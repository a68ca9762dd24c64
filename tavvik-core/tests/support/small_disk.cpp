/*
 * Lets a test mount a tmpfs of a chosen size. TAVVIK_ON_SMALL_DISKS reruns the test binary,
 * filtered to the current test, under unshare -Urm with a marker variable set, and in the rerun
 * in_disk_namespace is true so the test goes on to mount. SmallDisk mounts over its own TempDir,
 * and leave_free fills the disk with numbered filler files that unfill removes.
 */
#include "support/small_disk.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavvik::test {

namespace {
constexpr const char* kInNamespace = "TAVVIK_TEST_DISK_NAMESPACE";
}  // namespace

bool in_disk_namespace() { return std::getenv(kInNamespace) != nullptr; }

void drop_file_mode_bypass() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
  for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    // Capability sets are two 32-bit words, so capability 35 would be word 1, bit 3; clearing
    // permitted too keeps them from being raised again.
    data[cap / 32].effective &= ~(1u << (cap % 32));
    data[cap / 32].permitted &= ~(1u << (cap % 32));
  }
  ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
}

bool disk_namespace_available() {
  // Tried once per process by running a trivial command in a new namespace; the static keeps the
  // answer.
  static const bool available = std::system("unshare -Urm true >/dev/null 2>&1") == 0;
  return available;
}

void rerun_in_disk_namespace() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  ASSERT_FALSE(ec) << ec.message();
  // The rerun is one test, whatever shard of the suite this process is.
  const std::string command = std::string("env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX ") +
                              "-u GTEST_SHARD_STATUS_FILE -u GTEST_OUTPUT " + kInNamespace +
                              "=1 unshare -Urm '" + self.native() +
                              "' --gtest_color=no '--gtest_filter=" + info->test_suite_name() +
                              "." + info->name() + "' 2>&1";
  // Shard and output variables are unset so the child runs just the filtered test and leaves the
  // parent's report alone; stderr is merged into the captured output.
  std::FILE* run = ::popen(command.c_str(), "r");
  ASSERT_NE(run, nullptr);
  std::string output;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, run)) > 0;) output.append(buf, n);
  const int status = ::pclose(run);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  // A zero exit alone is not enough, since a filter that matches nothing also exits 0; the run
  // must report one passed test.
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

SmallDisk::SmallDisk(std::uint64_t bytes) {
  const std::string options = "size=" + std::to_string(bytes);
  mounted_ =
      ::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH unmounts even while files there are still open, and this runs before the TempDir
  // member removes the folder.
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

std::uint64_t SmallDisk::free_bytes() const {
  struct statvfs st {};
  if (::statvfs(dir_.path().c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

void SmallDisk::leave_free(std::uint64_t room) {
  const auto path = dir_.path() / ("filler-" + std::to_string(++fillers_));
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // In pieces, measured afresh, since a server may be writing meanwhile.
  off_t size = 0;
  // Pieces start at 1 MiB and halve on each refused allocation down to 4096 bytes, so the last
  // pages can still be taken when a large piece no longer fits.
  std::uint64_t most = std::uint64_t{1} << 20;
  // A piece never exceeds the excess: 3 MiB free with room 1 MiB takes 1 MiB, then another 1 MiB,
  // then stops.
  for (std::uint64_t now; (now = free_bytes()) > room;) {
    const auto piece = static_cast<off_t>(std::min(now - room, most));
    if (::posix_fallocate(fd, size, piece) != 0) {
      if (most <= 4096) break;
      most /= 2;
      continue;
    }
    size += piece;
  }
  ::close(fd);
}

void SmallDisk::unfill() {
  // Fillers are numbered 1 to fillers_, so counting down removes each one and leaves the counter
  // at 0 for the next leave_free.
  for (; fillers_ > 0; --fillers_) {
    std::error_code ec;
    std::filesystem::remove(dir_.path() / ("filler-" + std::to_string(fillers_)), ec);
  }
}

}  // namespace tavvik::test
