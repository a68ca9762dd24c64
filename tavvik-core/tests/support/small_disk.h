#pragma once
// A full disk made real: a test body run by this test binary in a process of
// its own, in a user and mount namespace of its own (`unshare -Urm`, no
// privileges needed), with a small tmpfs mounted on a fresh folder. A write
// past the tmpfs's room fails there as on a full disk.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tavvik::test {

// Whether this machine lets the tests make such a namespace.
bool small_disks_allowed();

// Runs the one test `test` ("Suite.DISABLED_Name": a body that runs only
// when asked for) of this binary with a tmpfs of `bytes` mounted, which the
// body finds through small_disk(). True when the body ran and passed; its
// output joins this test's.
bool run_on_small_disk(const std::string& test, std::uint64_t bytes);

// In a body run so: the folder the tmpfs is mounted on; nothing elsewhere.
std::optional<std::filesystem::path> small_disk();

// Fills the disk that holds `file` with `file` until only `room` bytes are
// left free (as another program on the same disk would); false when it
// cannot.
bool leave_room(const std::filesystem::path& file, std::uint64_t room);

}  // namespace tavvik::test
