#pragma once
// The full-backup archive: a ZIP of the database copy, the attachments and a
// manifest, written by the export and read back by the import.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tavvik/error.h"
#include "tavvik/json/json.h"
#include "tavvik/state.h"

namespace tavvik::backup {

inline constexpr std::string_view kArchiveFormat = "tavvik-archive-v1";
inline constexpr std::string_view kAppVersion = "1.0.0";
inline constexpr std::uint32_t kSchemaVersion = 3;
// The most entries an archive may hold (the attachments, the database and
// the manifest), and the most bytes its central directory may take. A
// journal keeps a few photos a day per pet: ten pets at ten a day for ten
// years is 365,000 attachments, whose directory records (46 bytes and a name
// such as "uploads/<ULID>.jpg") take about 30 MiB. The ZIP reader holds
// about 300 bytes an entry and the directory's bytes once more while the
// import runs, so these bound its memory. Past either the import refuses an
// archive from its end records, before the directory is read, and the
// export refuses to write one.
inline constexpr std::uint64_t kMaxArchiveEntries = 500'000;
inline constexpr std::uint64_t kMaxArchiveDirectoryBytes = std::uint64_t{32} << 20;

struct BackupManifest {
  std::string format;
  std::string exported_at;
  std::string app_version;
  std::uint32_t schema_version = 0;
  std::string db_sha256;
  std::uint64_t uploads_count = 0;

  // Pretty JSON, two-space indent, no trailing line feed.
  std::string to_text() const;
  // All six keys required, other keys ignored, a repeated key refused; the
  // error is the reader's own text.
  static std::expected<BackupManifest, std::string> parse(std::string_view text);
};

// A finished archive in `backups`; the caller streams it and removes it.
struct ExportedArchive {
  std::filesystem::path path;
  std::string exported_at;
};

// Writes the archive to a temporary file in `backups` and stores
// `last_backup_at`. Nothing is left behind when it fails.
Result<ExportedArchive> export_tavvik_archive(const AppState& state);

struct ImportSummary {
  std::string mode;
  std::int64_t tables_processed = 0;
  std::int64_t rows_applied = 0;
  std::int64_t uploads_restored = 0;
  std::string exported_at;
  json::OJson to_json() const;
};

// Imports the archive stored at `archive` ("overwrite" or "merge"). The file
// stays the caller's.
Result<ImportSummary> import_tavvik_archive(const AppState& state, std::string_view mode,
                                            const std::filesystem::path& archive);

// Start-up recovery of `data_dir` (db::init_pool's StartRecovery): finishes
// the import whose rows the journal, stamped `journal_mark`, holds, and those
// whose photos wait, then removes what else a stopped server left in
// `backups`.
void recover_at_start(const std::filesystem::path& data_dir, std::int64_t journal_mark);

// Photos of restores whose rows committed but that could not be moved into
// `uploads` (a folder without rights, a name taken by a folder): they wait
// in `backups` until a start or the next restore moves them in.
struct WaitingPhotos {
  std::uint64_t files = 0;
  // Why the first of them could not be moved ("name: the system's text").
  std::string reason;
};
// What waits in `data_dir`; nothing when no photo waits.
std::optional<WaitingPhotos> waiting_photos(const std::filesystem::path& data_dir);

}  // namespace tavvik::backup
