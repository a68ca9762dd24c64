// The export: a VACUUM INTO copy, the attachments and the manifest, written
// as a ZIP file in `backups` and streamed to the client from there. libzip
// reads each source file only while it writes the archive, so memory stays
// flat however large the journal grows.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>

#include "tavvik/backup/archive.h"
#include "tavvik/db/helpers.h"
#include "tavvik/util/text.h"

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

// Adds every regular file directly in `uploads`, in listing order. The
// archive also holds the database and the manifest, and the import takes no
// more entries or directory bytes than archive_caps(): past them the export
// stops before anything is written (libzip writes only when the archive is
// closed).
Result<std::uint64_t> add_attachments(zip_t* za, const fs::path& uploads) {
  const auto caps = detail::archive_caps();
  std::uint64_t directory_bytes = directory_record_bytes(std::string_view("tavvik.db").size()) +
                                  directory_record_bytes(std::string_view("manifest.json").size());
  std::error_code ec;
  (void)fs::status(uploads, ec);
  if (ec || !fs::exists(uploads, ec)) return std::uint64_t{0};
  fs::directory_iterator it(uploads, ec);
  if (ec) return std::unexpected(AppError::internal("讀取 uploads 目錄失敗: " + ec.message()));
  std::uint64_t count = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code kind_ec;
    if (!fs::is_regular_file(it->path(), kind_ec)) continue;
    const std::string name = it->path().filename().native();
    if (!util::is_valid_utf8(name)) continue;
    directory_bytes += directory_record_bytes(std::string_view("uploads/").size() + name.size());
    if (count + 3 > caps.entries) {
      return std::unexpected(AppError::internal("打包附件失敗: 備份檔的項目將超過 " +
                                                std::to_string(caps.entries) + " 個的上限"));
    }
    if (directory_bytes > caps.directory_bytes) {
      return std::unexpected(AppError::internal("打包附件失敗: 備份檔的檔案目錄將超過 " +
                                                std::to_string(caps.directory_bytes) +
                                                " 位元組的上限"));
    }
    if (auto why = unreadable(it->path())) {
      return std::unexpected(AppError::internal("讀取附件 " + name + " 失敗: " + *why));
    }
    const auto size = fs::file_size(it->path(), kind_ec);
    if (kind_ec) {
      return std::unexpected(
          AppError::internal("讀取附件 " + name + " 失敗: " + kind_ec.message()));
    }
    if (size >= kMaxEntrySize) {
      return std::unexpected(AppError::internal("寫入附件失敗: file too large for a ZIP entry"));
    }
    auto index = add_file_entry(za, "uploads/" + name, it->path());
    if (!index) return std::unexpected(with_prefix("打包附件失敗: ", index.error()));
    if (!set_entry_properties(za, static_cast<zip_uint64_t>(*index))) {
      return std::unexpected(AppError::internal("寫入附件失敗: " + zip_error_text(za)));
    }
    ++count;
  }
  return count;
}

}  // namespace

Result<ExportedArchive> export_tavvik_archive(const AppState& state) {
  const fs::path backups = state.data_dir / "backups";
  std::error_code ec;
  fs::create_directories(backups, ec);

  util::TempPath copy(backups / ("export-tmp-" + db::new_ulid() + ".db"));
  TRY_VOID(db::vacuum_into(*state.db, copy.path()));

  auto digest = util::sha256_file(copy.path());
  if (!digest) return std::unexpected(AppError::internal("讀取熱備快照失敗: " + digest.error()));
  const auto copy_size = fs::file_size(copy.path(), ec);
  if (ec) return std::unexpected(AppError::internal("讀取熱備快照失敗: " + ec.message()));

  // libzip writes next to this name and renames into place only when the
  // archive is complete, so no partial archive is ever visible.
  util::TempPath archive_path(backups / ("export-" + db::new_ulid() + ".fernwhist"));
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

  const std::uint64_t uploads_count = TRY(add_attachments(za.get(), state.data_dir / "uploads"));

  BackupManifest manifest;
  manifest.format = kArchiveFormat;
  manifest.exported_at = db::now_iso_utc();
  manifest.app_version = kAppVersion;
  manifest.schema_version = kSchemaVersion;
  manifest.db_sha256 = *digest;
  manifest.uploads_count = uploads_count;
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

  TRY_VOID(db::set_setting(*state.db, "last_backup_at", manifest.exported_at));
  return ExportedArchive{archive_path.release(), manifest.exported_at};
}

}  // namespace tavvik::backup
