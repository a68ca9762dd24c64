#pragma once
// File-system helpers: syncs, a rename that never replaces, the disk's free
// space and a budget held against it, and temporary files that vanish
// unless kept.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace tavvik::util {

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
// figures the import and the LAN exchange see.
std::optional<std::filesystem::space_info> disk_space(const std::filesystem::path& folder);
void set_disk_space_for_tests(std::optional<std::filesystem::space_info> space);

// What a big writer (an export, an import, a LAN exchange or a peer's file)
// leaves free for the journal's other writes: room for the rows of API
// writes, which hold nothing, and for a photo upload (at most 15 MiB), which
// holds its bytes with a small margin of its own.
inline constexpr std::uint64_t kRoomForOtherWrites = std::uint64_t{16} << 20;

// The free space a writer keeps: `floor`, or the disk's capacity divided by
// `share` (0: none) when that is larger, though never more than `ceiling`
// when the floor is less.
struct FreeMargin {
  std::uint64_t floor = kRoomForOtherWrites;
  std::uint64_t share = 0;
  std::uint64_t ceiling = UINT64_MAX;
  std::uint64_t of(std::uint64_t capacity) const;
};

// Sizes of what will be written, held against the free space less the
// margin, and less what every other live budget holds when the bytes are
// taken: writers that run at once (two exchanges, an export beside an
// import) never count the same free bytes twice, whichever began first. What
// a budget still holds when it ends may stay on the disk (a file moved into
// `uploads`, rows in the journal, a reply still being sent), so the budgets
// made before that keep counting it; those made after see it in the free
// space. Unknown free space bounds nothing. One thread takes from it at a
// time.
class SpaceBudget {
 public:
  SpaceBudget(const std::filesystem::path& folder, FreeMargin margin = {});
  SpaceBudget(const std::filesystem::path& folder, std::uint64_t floor)
      : SpaceBudget(folder, FreeMargin{floor}) {}
  ~SpaceBudget();
  SpaceBudget(const SpaceBudget&) = delete;
  SpaceBudget& operator=(const SpaceBudget&) = delete;
  // False when `size` more bytes would not fit; nothing is taken then.
  bool take(std::uint64_t size);
  // Bytes taken earlier that are off the disk again.
  void give_back(std::uint64_t size);

 private:
  std::uint64_t room_ = 0;   // free space less the margin, when made
  std::uint64_t held_ = 0;   // taken and not given back
  std::uint64_t ended_ = 0;  // what budgets that ended held, when made
  bool bounded_ = false;
};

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

}  // namespace tavvik::util
