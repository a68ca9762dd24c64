#include "support/small_disk.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_server.h"

extern char** environ;

namespace tavvik::test {
namespace {

constexpr const char* kDiskVariable = "TAVVIK_TEST_SMALL_DISK";

// Runs `args` and gives its exit status; -1 when it could not run or was
// ended by a signal. The sharding and output settings of this run are not
// the child's.
int run(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("GTEST_") || entry.starts_with(kDiskVariable)) continue;
    env_text.emplace_back(entry);
  }
  for (const auto& e : extra_env) env_text.push_back(e);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool small_disks_allowed() {
  static const bool allowed = run({"unshare", "-Urm", "true"}, {}) == 0;
  return allowed;
}

bool run_on_small_disk(const std::string& test, std::uint64_t bytes) {
  TempDir dir;
  const std::filesystem::path mount = dir.path() / "disk";
  const std::filesystem::path report = dir.path() / "report.json";
  std::filesystem::create_directories(mount);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const int status = run(
      {"unshare", "-Urm", "sh", "-c",
       "mount -t tmpfs -o size=\"$1\" tmpfs \"$2\" && exec \"$3\" --gtest_also_run_disabled_tests "
       "--gtest_filter=\"$4\" --gtest_output=json:\"$5\"",
       "small-disk", std::to_string(bytes), mount.string(), self, test, report.string()},
      {std::string(kDiskVariable) + "=" + mount.string()});
  // A filter that matches nothing passes too: the report tells that the body ran.
  std::ifstream in(report);
  const auto summary = nlohmann::json::parse(in, nullptr, false);
  return status == 0 && summary.is_object() && summary.value("tests", 0) == 1 &&
         summary.value("failures", 1) == 0;
}

std::optional<std::filesystem::path> small_disk() {
  const char* path = std::getenv(kDiskVariable);
  if (path == nullptr || *path == '\0') return std::nullopt;
  return std::filesystem::path(path);
}

bool leave_room(const std::filesystem::path& file, std::uint64_t room) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::vector<char> block(1 << 16, 'n');
  off_t size = 0;
  for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;) size += n;
  // The last blocks may take a few bytes at a time.
  for (ssize_t n; (n = ::write(fd, block.data(), 4096)) > 0;) size += n;
  bool ok = static_cast<std::uint64_t>(size) >= room &&
            ::ftruncate(fd, size - static_cast<off_t>(room)) == 0;
  ok = ::close(fd) == 0 && ok;
  struct statvfs st {};
  if (!ok || ::statvfs(file.parent_path().c_str(), &st) != 0) return false;
  const std::uint64_t free = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  return free >= room && free < room + (std::uint64_t{1} << 20);
}

}  // namespace tavvik::test
