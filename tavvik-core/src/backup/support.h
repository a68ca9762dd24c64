#pragma once
// What the export and the import share: the names of their temporary files
// in `backups` and the clean-up of what a stopped server left. The file,
// hashing and raw SQLite helpers they use live in util/ and db/.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "tavvik/db/helpers.h"

#include "db/raw.h"
#include "util/background_writer.h"
#include "util/files.h"
#include "util/sha256.h"

namespace tavvik::backup::detail {

// Name prefixes of the temporary files in `backups`: the import's uploaded
// archive, its database, its staged attachments and its plan of moves; the
// export's copy and archive; a file received from a LAN peer. (A snapshot
// not yet complete has db::kSnapshotTempPrefix.)
inline constexpr std::string_view kImportUploadPrefix = "import-upload-";
inline constexpr std::string_view kImportSourcePrefix = "import-src-";
inline constexpr std::string_view kImportFilePrefix = "import-file-";
inline constexpr std::string_view kImportPlanPrefix = "import-plan-";
inline constexpr std::string_view kExportCopyPrefix = "export-tmp-";
inline constexpr std::string_view kExportArchivePrefix = "export-";
// Every file the LAN routes stage (lan-upload-*, lan-exchange-*) starts so.
inline constexpr std::string_view kLanStagingPrefix = "lan-";
// A photo or document upload, before it is renamed into `uploads`.
inline constexpr std::string_view kUploadStagingPrefix = "upload-";

// What the import leaves free on the disk while it stages the upload, the
// archive's database and attachments and the journal's snapshot: a tenth of
// the disk, at most 1 GiB, and never less than the room the journal's other
// writes keep. The upload is held against it as it arrives; the rest before
// any of it is written.
inline constexpr util::FreeMargin kImportFreeMargin{util::kRoomForOtherWrites, 10,
                                                    std::uint64_t{1} << 30};
// Why a restore is refused when its whole need would not fit: how much room
// is missing and how much free space the restore needs, its uploaded archive
// included (`need` bytes still to write beside the archive, and the margin it
// keeps on the disk that holds `backups`).
std::string restore_no_room(std::uint64_t need, std::uint64_t missing,
                            const std::filesystem::path& archive,
                            const std::filesystem::path& backups);

// The most entries an archive may hold and the most bytes its directory may
// take: kMaxArchiveEntries and kMaxArchiveDirectoryBytes unless a test
// lowered them.
struct ArchiveCaps {
  std::uint64_t entries = 0;
  std::uint64_t directory_bytes = 0;
};
ArchiveCaps archive_caps();
// Tests: lower caps; nothing: the defaults.
void set_archive_caps_for_tests(std::optional<ArchiveCaps> caps);

// Removes every temporary file a server that stopped short (a crash, a kill)
// left in `backups`, and the snapshots it left half written; run at start,
// before any request, once interrupted imports are finished. The names of
// `kept` (a restore's moves still to finish) stay.
void remove_leftovers(const std::filesystem::path& backups, const std::set<std::string>& kept = {});
// Removes the upload temporaries ("." name ".partial") a crash left in
// `uploads`; run at start beside remove_leftovers.
void remove_upload_leftovers(const std::filesystem::path& uploads);

}  // namespace tavvik::backup::detail
