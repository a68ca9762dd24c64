#include "backup/support.h"

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

#include "tavvik/backup/archive.h"

#include "backup/import_plan.h"

namespace tavvik::backup::detail {

namespace {

std::atomic<std::uint64_t> max_entries{kMaxArchiveEntries};
std::atomic<std::uint64_t> max_directory_bytes{kMaxArchiveDirectoryBytes};

bool is_leftover(std::string_view name) {
  auto named = [&](std::string_view prefix, std::initializer_list<std::string_view> ends) {
    if (!name.starts_with(prefix)) return false;
    return std::any_of(ends.begin(), ends.end(), [&](auto end) { return name.ends_with(end); });
  };
  // A database copy may have left its journal files beside it.
  return named(kImportSourcePrefix, {".db", ".db-wal", ".db-shm", ".db-journal"}) ||
         named(kImportFilePrefix, {".tmp"}) || named(kImportUploadPrefix, {".zip"}) ||
         name.starts_with(kImportPlanPrefix) || name.starts_with(db::kSnapshotTempPrefix) ||
         named(kExportCopyPrefix, {".db", ".db-journal"}) ||
         // libzip writes the archive under its name and a random suffix first.
         (name.starts_with(kExportArchivePrefix) && name.find(".fernwhist") != name.npos) ||
         // The LAN routes and the uploads stage their files here too.
         named(kLanStagingPrefix, {".tmp"}) || named(kUploadStagingPrefix, {".tmp"});
}

// A snapshot beside its rollback journal was cut off while it was written
// (by a build that wrote snapshots under their final name).
bool is_torn_snapshot(const std::filesystem::path& path, std::string_view name) {
  if (!(name.starts_with("pre-import-") || name.starts_with("pre-migrate-"))) return false;
  if (!name.ends_with(".db")) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(path.native() + "-journal", ec);
}

}  // namespace

ArchiveCaps archive_caps() { return {max_entries.load(), max_directory_bytes.load()}; }

void set_archive_caps_for_tests(std::optional<ArchiveCaps> caps) {
  max_entries = caps ? caps->entries : kMaxArchiveEntries;
  max_directory_bytes = caps ? caps->directory_bytes : kMaxArchiveDirectoryBytes;
}

namespace {

// Removes the regular files of `dir` that `stale` marks, with any companion
// paths it adds; a listing or removal that fails leaves the rest as it is.
template <typename Stale>
void remove_stale_files(const std::filesystem::path& dir, Stale stale) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  std::vector<fs::path> doomed;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code st;
    if (!it->is_regular_file(st)) continue;
    stale(it->path(), it->path().filename().string(), doomed);
  }
  for (const auto& path : doomed) {
    std::error_code rm;
    fs::remove(path, rm);
  }
}

}  // namespace

void remove_leftovers(const std::filesystem::path& backups, const std::set<std::string>& kept) {
  remove_stale_files(backups, [&kept](const std::filesystem::path& path, const std::string& name,
                                      std::vector<std::filesystem::path>& doomed) {
    if (kept.contains(name)) return;
    if (is_leftover(name)) {
      doomed.push_back(path);
    } else if (is_torn_snapshot(path, name)) {
      doomed.push_back(path);
      doomed.push_back(path.native() + "-journal");
    }
  });
}

// The temporaries an upload wrote in `uploads` itself, as builds before
// the staging in `backups` did: ".<name>.partial".
void remove_upload_leftovers(const std::filesystem::path& uploads) {
  remove_stale_files(uploads, [](const std::filesystem::path& path, const std::string& name,
                                 std::vector<std::filesystem::path>& doomed) {
    if (name.starts_with('.') && name.ends_with(".partial")) doomed.push_back(path);
  });
}

std::string restore_no_room(std::uint64_t need, std::uint64_t missing,
                            const std::filesystem::path& archive,
                            const std::filesystem::path& backups) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  std::error_code ec;
  const auto archive_size = std::filesystem::file_size(archive, ec);
  std::uint64_t room = need + (ec ? 0 : archive_size);
  if (auto info = util::disk_space(backups)) room += kImportFreeMargin.of(info->capacity);
  return "讀取備份內容失敗: " + util::no_room_text(missing) + "（還原需要 " +
         std::to_string((room + kMiB - 1) / kMiB) + " MiB 的可用空間）";
}

}  // namespace tavvik::backup::detail

namespace tavvik::backup {

void recover_at_start(const std::filesystem::path& data_dir, std::int64_t journal_mark) {
  const std::filesystem::path backups = data_dir / "backups";
  const auto finished =
      detail::finish_waiting_moves(backups, data_dir / "uploads", journal_mark, true);
  detail::remove_leftovers(backups, finished.kept);
  detail::remove_upload_leftovers(data_dir / "uploads");
}

}  // namespace tavvik::backup
