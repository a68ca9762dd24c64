#pragma once
// The LAN delta exchange: a peer's rows of the synchronised tables applied
// with last write winning, and this journal's rows and attachment list
// written back, both in the wire format peers speak.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tavvik/db/db.h"
#include "tavvik/error.h"
#include "tavvik/http/router.h"
#include "tavvik/json/json.h"

#include "util/files.h"

namespace tavvik::sync {

// The exchange passes its body, its checked rows and its reply through
// files of this prefix in `backups`; a start removes any that a crash left
// behind.
inline constexpr std::string_view kExchangeStagingPrefix = "lan-exchange-";

// The 19 tables a peer exchanges, in the order their rows are read.
const std::vector<std::string_view>& synced_tables();

// Columns that stay on this journal: the export leaves them out, since a
// peer of an earlier build refuses a row that names a column it lacks. A
// peer's row without them keeps the values of the local row it replaces; a
// new row takes their defaults.
bool is_local_column(std::string_view table, std::string_view column);

struct MediaFileInfo {
  std::string filename;
  std::uint64_t size_bytes = 0;
  std::string sha256;
};

struct ApplyDeltaSummary {
  std::uint64_t applied_rows = 0;
  std::uint64_t skipped_older_rows = 0;
  std::vector<std::string> missing_files;
};

// A body that is no SyncDeltaPayload (a plain-text 4xx), or a failed apply.
using ApplyFailure = http::Failure;

// Applies the peer's payload (the request body's text) in one transaction on
// a dedicated connection with foreign keys off. The body is read and checked
// whole before the write lock is taken, its rows kept in a file in `backups`
// as they are parsed, so it is never held as a tree: every value is checked
// against its local column (a 422 naming table and column), and lists and
// objects nest at most json::kMaxDepth deep. A body that is no payload
// writes nothing. The peer's attachments that `uploads` lacks are listed
// (by name) before the lock. Then the lock covers only the writes, and is
// announced as a db::LongWrite, so writes that meet it wait for its end. Any
// failing statement rolls everything back.
std::expected<ApplyDeltaSummary, ApplyFailure> apply_delta(db::Pool& pool, std::string_view body,
                                                           const std::filesystem::path& data_dir);

// What an exchange adds to the apply of its body.
struct ApplyStaging {
  // Holds the spool's bytes, then those the journal will take in (taken
  // before the lock; a refusal writes nothing).
  util::SpaceBudget* budget = nullptr;
  // Run once the body is read and checked whole, before the lock; a body
  // read from a file has closed it by then. A failure ends the apply.
  std::function<Result<void>()> parsed;
  // Run in the transaction after the last row, on its connection, with the
  // summary: the reply is staged there, so that the rows commit only once it
  // can be given. A failure rolls them back.
  std::function<Result<void>(const ApplyDeltaSummary&, sqlite3*)> before_commit;
};

// The same, reading the body from a file as it goes.
std::expected<ApplyDeltaSummary, ApplyFailure> apply_delta_file(
    db::Pool& pool, const std::filesystem::path& body, const std::filesystem::path& data_dir,
    const ApplyStaging& staging = {});

// The uploads folder's regular files with their sizes and digests, sorted by
// name. Every file is read once; unreadable ones are left out.
std::vector<MediaFileInfo> scan_uploads_manifest(const std::filesystem::path& uploads);

// Takes the export's text piece by piece; a failure ends the export.
using TextSink = std::function<Result<void>(std::string_view)>;

// This journal's SyncDeltaPayload as JSON text: every row of the 19 tables
// (tombstones included) and the attachment list. Keys of `tables` and of the
// rows in byte order; values typed by each column's declared type. Written
// to `sink` as the rows are read, in pieces of about 64 KiB.
Result<void> write_export_delta(db::Pool& pool, const std::filesystem::path& data_dir,
                                const TextSink& sink);
// The same read on `conn`, which may be inside a transaction, with the
// attachment list given.
Result<void> write_export_delta(sqlite3* conn, const std::filesystem::path& data_dir,
                                const std::vector<MediaFileInfo>& manifest, const TextSink& sink);
// The same text whole.
Result<std::string> export_delta(db::Pool& pool, const std::filesystem::path& data_dir);

// The summary as its JSON text.
std::string summary_json(const ApplyDeltaSummary& summary);

// This installation's identifier, made once and kept in the data directory.
std::string installation_id(const std::filesystem::path& data_dir);

namespace detail {

// Tests: called once an apply holds the journal's write lock, before its
// first row is written; a hook may block to hold the apply there.
void set_apply_locked_hook_for_tests(std::function<void()> hook);

}  // namespace detail

}  // namespace tavvik::sync
