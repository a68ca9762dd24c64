// The export: a VACUUM INTO copy, the attachments and the manifest, written
// as a ZIP file in `backups` and streamed to the client from there. libzip
// reads each source file only while it writes the archive, so memory stays
// flat however large the journal grows. The copy and the archive are held
// against the free space before they are written (util::SpaceBudget), so an
// export that would not fit is refused before it writes anything.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <system_error>

#include "tavvik/backup/archive.h"
#include "tavvik/db/helpers.h"
#include "tavvik/util/text.h"

#include "backup/import_plan.h"
#include "backup/support.h"
#include "backup/zip_util.h"

namespace tavvik::backup {
namespace {

namespace fs = std::filesystem;
using detail::set_entry_properties;
using detail::zip_error_text;

// Entries of 4 GiB or more would need ZIP64, which the format leaves out.
constexpr std::uintmax_t kMaxEntrySize = 0xFFFFFFFFu;

Result<zip_int64_t> add_file_entry(zip_t* za, const std::string& name, const fs::path& source) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_file_create(source.c_str(), 0, -1, &err);
  if (src == nullptr) {
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    return std::unexpected(AppError::internal(text));
  }
  zip_error_fini(&err);
  const zip_int64_t index = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(src);
    return std::unexpected(AppError::internal(zip_error_text(za)));
  }
  return index;
}

AppError with_prefix(const char* prefix, const AppError& e) {
  return AppError::internal(prefix + e.message());
}

// Whether the file can be opened now; its error text otherwise.
std::optional<std::string> unreadable(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::string(std::strerror(errno));
  std::fclose(f);
  return std::nullopt;
}

// A central record: 46 bytes, the name, and at most a ZIP64 extra field of
// 28 bytes (libzip writes one only past 4 GiB).
std::uint64_t directory_record_bytes(std::size_t name_size) { return 46 + name_size + 28; }

// The most an entry takes in the archive: deflate adds at most a few bytes
// to each 16 KiB of data that does not shrink, and the local header, the data
// descriptor and the central record hold the name twice.
std::uint64_t entry_room(std::uint64_t size, std::size_t name_size) {
  return size + size / 1024 + 1024 + 2 * name_size;
}
// The database's and the manifest's entries (a manifest is a few hundred
// bytes) and the end records.
std::uint64_t fixed_room(std::uint64_t database) {
  return entry_room(database, std::string_view("tavvik.db").size()) +
         entry_room(1024, std::string_view("manifest.json").size()) + 1024;
}

AppError no_room(std::uint64_t missing) {
  return AppError::validation("建立 ZIP 失敗: " + util::no_room_text(missing));
}

// A name that starts with a dot is a temporary file, or none of ours.
bool is_attachment_name(const std::string& name) {
  return !name.empty() && name.front() != '.' && util::is_valid_utf8(name);
}

// What the database's copy takes: its pages, those still in the WAL
// included (VACUUM INTO writes no more than that).
Result<std::uint64_t> journal_bytes(db::Pool& pool) {
  auto conn = TRY(pool.acquire());
  auto st = TRY(conn.prepare(
      "SELECT page_count * page_size AS bytes FROM pragma_page_count(), pragma_page_size()"));
  if (!TRY(st.step())) return std::uint64_t{0};
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, st.integer("bytes")));
}

// The photos of a restore that still wait in `backups` to be moved into
// `uploads` are the journal's as much as those there: the rows name them.
// By name, the staged file that `uploads` will hold once they are moved in:
// an overwrite's replaces a file there, a merge's only takes a free name.
std::map<std::string, fs::path> waiting_attachments(const fs::path& backups,
                                                    const fs::path& uploads) {
  std::map<std::string, fs::path> out;
  for (auto& file : detail::waiting_files(backups)) {
    if (!is_attachment_name(file.target)) continue;
    if (file.replaces) {
      out[file.target] = std::move(file.staged);
    } else if (std::error_code ec; !out.contains(file.target) &&
                                   !fs::exists(fs::symlink_status(uploads / file.target, ec))) {
      out.emplace(file.target, std::move(file.staged));
    }
  }
  return out;
}

// Every attachment of the archive, in the listing order of `uploads` (a
// waiting photo of a name there takes its place), then the waiting photos
// of names `uploads` lacks.
template <typename Each>
Result<void> for_each_attachment(const fs::path& uploads, std::map<std::string, fs::path> waiting,
                                 Each each) {
  std::error_code ec;
  (void)fs::status(uploads, ec);
  if (!ec && fs::exists(uploads, ec)) {
    fs::directory_iterator it(uploads, ec);
    if (ec) return std::unexpected(AppError::internal("讀取 uploads 目錄失敗: " + ec.message()));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code kind_ec;
      if (!fs::is_regular_file(it->path(), kind_ec)) continue;
      const std::string name = it->path().filename().native();
      if (!is_attachment_name(name)) continue;
      if (auto staged = waiting.extract(name)) {
        TRY_VOID(each(name, staged.mapped()));
      } else {
        TRY_VOID(each(name, it->path()));
      }
    }
  }
  for (const auto& [name, staged] : waiting) TRY_VOID(each(name, staged));
  return {};
}

// The room the attachments' entries will take, from a listing made before
// anything is written (add_attachments counts what it adds once more).
std::uint64_t attachments_room(const fs::path& uploads,
                               const std::map<std::string, fs::path>& waiting) {
  std::uint64_t room = 0;
  (void)for_each_attachment(
      uploads, waiting, [&](const std::string& name, const fs::path& path) -> Result<void> {
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        if (!ec) {
          room += entry_room(size, std::string_view("uploads/").size() + name.size());
        }
        return {};
      });
  return room;
}

struct Attachments {
  std::uint64_t count = 0;
  std::uint64_t room = 0;  // entry_room of each
};

// Adds every regular file directly in `uploads` but dot files, in listing
// order, and the photos that wait to be moved there. The archive also holds
// the database and the manifest, and the import takes no more entries or
// directory bytes than archive_caps(): past them the export stops before
// anything is written (libzip writes only when the archive is closed).
Result<Attachments> add_attachments(zip_t* za, const fs::path& uploads,
                                    std::map<std::string, fs::path> waiting) {
  const auto caps = detail::archive_caps();
  std::uint64_t directory_bytes = directory_record_bytes(std::string_view("tavvik.db").size()) +
                                  directory_record_bytes(std::string_view("manifest.json").size());
  Attachments added;
  TRY_VOID(for_each_attachment(
      uploads, std::move(waiting),
      [&](const std::string& name, const fs::path& path) -> Result<void> {
        directory_bytes +=
            directory_record_bytes(std::string_view("uploads/").size() + name.size());
        if (added.count + 3 > caps.entries) {
          return std::unexpected(AppError::internal("打包附件失敗: 備份檔的項目將超過 " +
                                                    std::to_string(caps.entries) + " 個的上限"));
        }
        if (directory_bytes > caps.directory_bytes) {
          return std::unexpected(AppError::internal("打包附件失敗: 備份檔的檔案目錄將超過 " +
                                                    std::to_string(caps.directory_bytes) +
                                                    " 位元組的上限"));
        }
        if (auto why = unreadable(path)) {
          return std::unexpected(AppError::internal("讀取附件 " + name + " 失敗: " + *why));
        }
        std::error_code kind_ec;
        const auto size = fs::file_size(path, kind_ec);
        if (kind_ec) {
          return std::unexpected(
              AppError::internal("讀取附件 " + name + " 失敗: " + kind_ec.message()));
        }
        if (size >= kMaxEntrySize) {
          return std::unexpected(
              AppError::internal("寫入附件失敗: file too large for a ZIP entry"));
        }
        auto index = add_file_entry(za, "uploads/" + name, path);
        if (!index) return std::unexpected(with_prefix("打包附件失敗: ", index.error()));
        if (!set_entry_properties(za, static_cast<zip_uint64_t>(*index))) {
          return std::unexpected(AppError::internal("寫入附件失敗: " + zip_error_text(za)));
        }
        ++added.count;
        added.room += entry_room(size, std::string_view("uploads/").size() + name.size());
        return {};
      }));
  return added;
}

}  // namespace

Result<ExportedArchive> export_tavvik_archive(const AppState& state) {
  const fs::path backups = state.data_dir / "backups";
  std::error_code ec;
  fs::create_directories(backups, ec);

  // The copy and the archive, held before either is written and held again
  // at their real sizes once those are known. What of them is on the disk
  // already is in the free space, which others measure beside them.
  util::SpaceBudget budget(backups);
  const std::string copy_name = std::string(detail::kExportCopyPrefix) + db::new_ulid() + ".db";
  // libzip writes the archive to a name that begins with the final one.
  const std::string archive_name =
      std::string(detail::kExportArchivePrefix) + db::new_ulid() + ".fernwhist";
  budget.watch(backups / copy_name);
  budget.watch(backups / archive_name);
  budget.watch_named(backups, archive_name + ".");
  std::uint64_t held = 0;
  const auto hold = [&](std::uint64_t need) -> Result<void> {
    if (need > held && !budget.take(need - held)) {
      return std::unexpected(no_room(budget.short_by()));
    }
    if (need < held) budget.give_back(held - need);
    held = need;
    return {};
  };
  const fs::path uploads = state.data_dir / "uploads";
  const auto waiting = waiting_attachments(backups, uploads);
  const std::uint64_t journal = TRY(journal_bytes(*state.db));
  TRY_VOID(hold(journal + fixed_room(journal) + attachments_room(uploads, waiting)));

  util::TempPath copy(backups / copy_name);
  TRY_VOID(db::vacuum_into(*state.db, copy.path()));

  auto digest = util::sha256_file(copy.path());
  if (!digest) return std::unexpected(AppError::internal("讀取熱備快照失敗: " + digest.error()));
  const auto copy_size = fs::file_size(copy.path(), ec);
  if (ec) return std::unexpected(AppError::internal("讀取熱備快照失敗: " + ec.message()));

  // libzip writes next to this name and renames into place only when the
  // archive is complete, so no partial archive is ever visible.
  util::TempPath archive_path(backups / archive_name);
  int open_error = 0;
  detail::ZipArchive za(zip_open(archive_path.path().c_str(), ZIP_CREATE | ZIP_EXCL, &open_error));
  if (za.get() == nullptr) {
    return std::unexpected(AppError::internal("建立 ZIP 失敗: " + zip_error_text(open_error)));
  }

  auto db_index = add_file_entry(za.get(), "tavvik.db", copy.path());
  if (!db_index) return std::unexpected(with_prefix("建立 ZIP 失敗: ", db_index.error()));
  if (copy_size >= kMaxEntrySize) {
    return std::unexpected(
        AppError::internal("寫入資料庫至 ZIP 失敗: file too large for a ZIP entry"));
  }
  if (!set_entry_properties(za.get(), static_cast<zip_uint64_t>(*db_index))) {
    return std::unexpected(
        AppError::internal("寫入資料庫至 ZIP 失敗: " + zip_error_text(za.get())));
  }

  const Attachments attachments = TRY(add_attachments(za.get(), uploads, waiting));
  // libzip writes the archive only when it is closed, below.
  TRY_VOID(hold(copy_size + fixed_room(copy_size) + attachments.room));

  BackupManifest manifest;
  manifest.format = kArchiveFormat;
  manifest.exported_at = db::now_iso_utc();
  manifest.app_version = kAppVersion;
  manifest.schema_version = kSchemaVersion;
  manifest.db_sha256 = *digest;
  manifest.uploads_count = attachments.count;
  std::string manifest_text;
  try {
    manifest_text = manifest.to_text();
  } catch (const std::exception& e) {
    return std::unexpected(AppError::internal(std::string("序列化 manifest 失敗: ") + e.what()));
  }
  // The buffer stays alive until the archive is closed below.
  zip_source_t* msrc = zip_source_buffer(za.get(), manifest_text.data(), manifest_text.size(), 0);
  const zip_int64_t mindex =
      msrc == nullptr ? -1 : zip_file_add(za.get(), "manifest.json", msrc, ZIP_FL_ENC_UTF_8);
  if (mindex < 0 || !set_entry_properties(za.get(), static_cast<zip_uint64_t>(mindex))) {
    std::string text = zip_error_text(za.get());
    if (msrc != nullptr && mindex < 0) zip_source_free(msrc);
    return std::unexpected(AppError::internal("寫入 manifest 失敗: " + text));
  }

  std::string close_error;
  if (!za.close(close_error)) {
    return std::unexpected(AppError::internal("完成備份檔打包失敗: " + close_error));
  }
  // The copy's room is free again; the archive's stays taken until it is
  // sent, which the budget's end leaves to those made before it.
  fs::remove(copy.release(), ec);
  const auto archive_size = fs::file_size(archive_path.path(), ec);
  if (!ec) (void)hold(archive_size);

  TRY_VOID(db::set_setting(*state.db, "last_backup_at", manifest.exported_at));
  return ExportedArchive{archive_path.release(), manifest.exported_at};
}

}  // namespace tavvik::backup
