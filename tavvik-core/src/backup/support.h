#pragma once
// What the export and the import share: the names of their temporary files
// in `backups` and the clean-up of what a stopped server left. The file,
// hashing and raw SQLite helpers they use live in util/ and db/.

#include <cstdint>
#include <filesystem>
#include <optional>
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

// What the import leaves free on the disk while it stages the upload, the
// archive's database and attachments and the journal's snapshot: a tenth of
// the disk, at most 1 GiB, and never less than the room the journal's other
// writes keep. The upload is held against it as it arrives; the rest before
// any of it is written.
inline constexpr util::FreeMargin kImportFreeMargin{util::kRoomForOtherWrites, 10,
                                                    std::uint64_t{1} << 30};
// Why an import or an export is refused when it would not fit, after the
// prefix of the step that stopped.
inline constexpr std::string_view kImportNoRoom =
    "the import would leave too little free disk space";
inline constexpr std::string_view kExportNoRoom =
    "the export would leave too little free disk space";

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
// before any request, once interrupted imports are finished.
void remove_leftovers(const std::filesystem::path& backups);

}  // namespace tavvik::backup::detail
