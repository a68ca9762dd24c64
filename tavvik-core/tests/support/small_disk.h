#pragma once
// A real small disk: a tmpfs of its own size. Mounting one takes a private
// user and mount namespace, so a test that needs it starts with
// TAVVIK_ON_SMALL_DISKS(): the test runs again, alone, as a process of its
// own inside such a namespace (unshare -Urm), and takes that run's verdict.
// Without namespaces the test is skipped.

#include <cstdint>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/test_server.h"

namespace tavvik::test {

// Whether this process runs inside the namespace a rerun made.
bool in_disk_namespace();
// Drops what lets root read and write past a file's mode, for this thread
// and those it starts after, so that a server meets folders as a
// household's account does. For a rerun only: the process keeps it.
void drop_file_mode_bypass();
// Whether a user and mount namespace can be made here.
bool disk_namespace_available();
// Runs the current test again inside a namespace of its own; its failures,
// with its output, become this test's.
void rerun_in_disk_namespace();

class SmallDisk {
 public:
  explicit SmallDisk(std::uint64_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return dir_.path(); }
  std::uint64_t free_bytes() const;
  // Fills the disk with files of its own until `room` bytes are free (as
  // close as the disk's pages allow); unfill() removes them.
  void leave_free(std::uint64_t room);
  void unfill();

 private:
  TempDir dir_;
  bool mounted_ = false;
  int fillers_ = 0;
};

}  // namespace tavvik::test

#define TAVVIK_ON_SMALL_DISKS()                                          \
  if (!::tavvik::test::in_disk_namespace()) {                            \
    if (!::tavvik::test::disk_namespace_available()) {                   \
      GTEST_SKIP() << "no user and mount namespace to mount a tmpfs in"; \
    }                                                                    \
    ::tavvik::test::rerun_in_disk_namespace();                           \
    return;                                                              \
  }

// The test runs again, alone, in a process of its own that cannot write
// past a file's mode (see drop_file_mode_bypass).
#define TAVVIK_WITHOUT_FILE_MODE_BYPASS() \
  TAVVIK_ON_SMALL_DISKS();                \
  ::tavvik::test::drop_file_mode_bypass()
