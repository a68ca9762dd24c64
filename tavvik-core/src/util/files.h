#pragma once
// File-system helpers: syncs, a rename that never replaces, the disk's free
// space and a budget held against it, temporary files that vanish unless
// kept, and the lock that gives a data folder to one server.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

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
// Tests: figures worked out afresh at each look (a disk whose free space
// follows what the server writes).
void set_disk_space_for_tests(std::function<std::filesystem::space_info()> space);

// The room the journal's own writes keep beside any upload: its write-ahead
// log grows to about 4 MiB between checkpoints, and the checkpoint then
// grows the database by the pages it copies; the rest is margin.
inline constexpr std::uint64_t kJournalRoom = std::uint64_t{8} << 20;

// What a big writer (an export, an import, a LAN exchange or a peer's file)
// leaves free for the journal's other writes: a photo upload (at most
// 15 MiB), which holds its bytes and keeps kJournalRoom free of its own,
// and the rows of API writes, which hold nothing.
inline constexpr std::uint64_t kRoomForOtherWrites = std::uint64_t{24} << 20;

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
// margin. Each take measures the free space afresh and counts against it
// only what the live budgets, this one included, hold and have not written
// yet: a budget's watched files, and what it says it wrote, are already out
// of the free space. So writers that run at once never count the same free
// bytes twice, nor a long writer's written bytes twice for those that start
// beside it. What a budget leaves on the disk when it ends (a file moved into
// `uploads`, an archive still being sent) is in the free space from then on.
// Unknown free space bounds nothing. One thread takes from it at a time.
class SpaceBudget {
 public:
  SpaceBudget(const std::filesystem::path& folder, FreeMargin margin = {});
  SpaceBudget(const std::filesystem::path& folder, std::uint64_t floor)
      : SpaceBudget(folder, FreeMargin{floor}) {}
  ~SpaceBudget();
  SpaceBudget(const SpaceBudget&) = delete;
  SpaceBudget& operator=(const SpaceBudget&) = delete;
  // False when `size` more bytes would not fit; nothing is taken then, and
  // short_by() tells how many bytes were missing.
  bool take(std::uint64_t size);
  // Bytes taken earlier that are off the disk again, or never to be written.
  void give_back(std::uint64_t size);
  // The file at `path` holds bytes this budget took, as far as it has grown.
  void watch(const std::filesystem::path& path);
  // So does a file directly in `folder` whose name begins with `prefix`,
  // named by a library (libzip's temporary archive); looked for until found.
  void watch_named(const std::filesystem::path& folder, std::string prefix);
  // So do the blocks the file at `path` gains from now on (a database that a
  // checkpoint grows).
  void watch_growth(const std::filesystem::path& path);
  // `size` bytes this budget took are on the disk outside the watched files.
  void wrote(std::uint64_t size);
  std::uint64_t short_by() const { return short_by_; }
  // How many bytes a take of `size` more would be short by now (0 when it
  // would fit); nothing is taken.
  std::uint64_t short_for(std::uint64_t size);

 private:
  // Bytes of this budget not yet on the disk; the caller holds the lock of
  // the live budgets.
  std::uint64_t unwritten();
  // What a take of `size` is short by; the caller holds the lock.
  std::uint64_t missing(std::uint64_t size);

  struct Watch {
    std::filesystem::path path;  // the file, or the folder to look in
    std::string prefix;          // empty: `path` is the file
    std::string found;           // the name met last
    std::uint64_t base = 0;      // blocks the file had when watched, not counted
  };
  std::filesystem::path folder_;
  FreeMargin margin_;
  std::uint64_t held_ = 0;     // taken and not given back
  std::uint64_t written_ = 0;  // told by wrote()
  std::uint64_t short_by_ = 0;
  std::vector<Watch> watches_;
};

// Whether a write failed for the disk's room (full, or past a quota).
bool is_disk_full(int err);

// "磁碟可用空間不足，尚缺 N MiB": the tail of every refusal for room, `missing`
// rounded up to whole MiB.
std::string no_room_text(std::uint64_t missing);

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

// An exclusive lock on a folder: flock(2) on the file `kFolderLockName` in
// it, held while this lives or until release(). The system lets it go with
// its process however that ends (a crash, a kill), so a lock is never left
// behind; a second holder, in this process or another, is refused.
inline constexpr const char* kFolderLockName = "tavvik.lock";
class FolderLock {
 public:
  // Creates `folder` when missing (its error then), then locks it without
  // waiting: std::errc::resource_unavailable_try_again when another holds
  // it, the system's error when the lock file cannot be opened.
  static std::expected<std::unique_ptr<FolderLock>, std::error_code> take(
      const std::filesystem::path& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // Lets the folder go; then a no-op.
  void release();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  std::atomic<int> fd_;
};

}  // namespace tavvik::util
