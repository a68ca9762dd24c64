#include "routes/backup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "tavvik/backup/archive.h"
#include "tavvik/db/helpers.h"
#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"

#include "backup/support.h"
#include "util/background_writer.h"
#include "util/files.h"

namespace tavvik::routes::backup {

namespace fs = std::filesystem;

// GET /backup/export
// No inputs. 200 application/zip, the archive streamed from a temporary file
// as "fernwhist-backup-YYYY-MM-DD.fernwhist" (UTC date), with the photos of a
// restore that still wait in `backups` to be moved into `uploads` among the
// attachments, as `uploads` will hold them; `last_backup_at` is
// stored before the reply. Validation "建立 ZIP 失敗: " util::no_room_text
// when the copy and the archive would not leave util::kRoomForOtherWrites
// free beside what other writers hold; Internal or Database with the failing
// step's text.
Result<http::Reply> get_export_backup(const AppState& state) {
  auto archive = TRY(tavvik::backup::export_tavvik_archive(state));
  http::Reply reply;
  reply.status = 200;
  reply.content_type = "application/zip";
  reply.file = std::move(archive.path);
  reply.remove_file_after = true;
  reply.header("Content-Disposition", "attachment; filename=\"fernwhist-backup-" +
                                          util::format_date(util::today_utc()) + ".fernwhist\"");
  return reply;
}

// POST /backup/import?mode=overwrite|merge (default overwrite), multipart: the
// first part is the archive, streamed to a temporary file in `backups`.
// 200 {mode, tables_processed, rows_applied, uploads_restored, exported_at}.
// Validation for a bad upload, mode or archive, and "讀取備份內容失敗: "
// util::no_room_text when the upload would not leave the import's margin
// free, or detail::restore_no_room when the restore's need would not: a body
// announced past its length and an empty journal's database twice (an
// overwrite: twice its length, and its snapshot) is refused unread, the
// upload's least need when its bytes meet a full disk, the whole need once
// the archive's directory is read, before anything is unpacked, and again
// when the archive's database copy or an attachment meets a disk filled
// meanwhile (nothing changed);
// Internal or Database when the import itself fails (an attachment that
// cannot be written or whose staged file is gone: nothing changed; one that
// cannot be moved into `uploads` after the commit: it waits in `backups`
// until a start or the next restore moves it; a restore while photos of an
// earlier one wait and still cannot be moved in: nothing changed).
Result<http::Reply> post_import_backup(const AppState& state, http::Query<ImportQuery> query,
                                       http::Multipart form) {
  const std::string mode = query.value.mode.value_or("overwrite");
  const fs::path backups = state.data_dir / "backups";
  std::error_code ec;
  fs::create_directories(backups, ec);
  const auto no_room = [](std::uint64_t missing) {
    return AppError::validation("讀取備份內容失敗: " + util::no_room_text(missing));
  };

  const std::string upload_name =
      std::string(tavvik::backup::detail::kImportUploadPrefix) + db::new_ulid() + ".zip";
  util::TempPath upload(backups / upload_name);
  std::uint64_t size = 0;
  {
    // Held while it is written; once whole, the upload is on the disk that
    // the import's own budget then measures.
    util::SpaceBudget budget(backups, tavvik::backup::detail::kImportFreeMargin);
    budget.watch(upload.path());
    form.ctx->keep_pace();
    const std::optional<std::uint64_t> declared = form.ctx->declared_length();
    // Unpacked, an archive takes its database twice more (the copy read,
    // whose deflated bytes its length holds only once, and the rows the
    // journal takes in: at least what a journal without rows takes, each);
    // an overwrite also takes about its length once more (photos hardly
    // shrink in it) and snapshots the journal. A merge skips the photos the
    // journal has, so its archive may take no more than that: the least a
    // restore of `length` needs.
    const auto least_for = [&](std::uint64_t length) -> std::uint64_t {
      if (length > UINT64_MAX / 8) return UINT64_MAX / 2;
      std::uint64_t least = 2 * db::empty_journal_bytes(*state.db).value_or(0) + length;
      if (mode != "merge") {
        least += length;
        const std::uint64_t snapshot = fs::file_size(state.db->options().path, ec);
        if (!ec) least += snapshot;
      }
      return least;
    };
    // A body past the route's limit is refused for that, whatever the room.
    if (declared && *declared <= form.ctx->body_limit()) {
      // A restore that cannot fit that much is refused now, naming it, so
      // that freeing what the refusal asks for is enough to overwrite with
      // an archive of photos.
      const std::uint64_t least = least_for(*declared);
      if (!budget.take(least)) {
        return std::unexpected(AppError::validation(tavvik::backup::detail::restore_no_room(
            least, budget.short_by(), upload.path(), backups)));
      }
      budget.give_back(least - *declared);
    }
    // The body arrives a few kilobytes at a time; the writer turns that into
    // large writes, on a thread of its own.
    std::optional<util::BackgroundWriter> out;
    int parts = 0;
    bool over = false;
    std::optional<std::string> write_error;
    int write_errno = 0;
    const bool streamed = form.read(
        [&](const httplib::MultipartFormData&) {
          if (++parts == 1) {
            std::FILE* file = std::fopen(upload.path().c_str(), "wbx");
            if (file == nullptr) {
              write_errno = errno;
              write_error = std::strerror(write_errno);
              return false;
            }
            out.emplace(file);
          }
          return true;
        },
        [&](const char* data, std::size_t len) {
          if (parts != 1) return true;  // later parts are not read
          if (!declared && !budget.take(len)) {
            over = true;
            return false;
          }
          if (!out->write(data, len)) return false;  // finish() gives the failure
          size += len;
          return true;
        });
    if (out) {
      if (auto failed = out->finish(); failed && !write_error) {
        write_error = std::move(failed);
        write_errno = out->error_number();
      }
    }

    if (over) return std::unexpected(no_room(budget.short_by()));
    if (form.ctx->too_slow()) {
      return std::unexpected(AppError::validation("讀取備份內容失敗: " + http::too_slow_text()));
    }
    if (write_error && util::is_disk_full(write_errno)) {
      // A disk that filled meanwhile is told as the refusal before the body
      // would have told it: what the restore needs, measured without the
      // partial upload.
      fs::resize_file(upload.path(), 0, ec);
      budget.give_back(UINT64_MAX);
      const std::uint64_t least = least_for(declared.value_or(size));
      return std::unexpected(AppError::validation(tavvik::backup::detail::restore_no_room(
          least, budget.short_for(least), upload.path(), backups)));
    }
    if (write_error) {
      return std::unexpected(AppError::internal("讀取備份內容失敗: " + *write_error));
    }
    if (form.ctx->limit_exceeded()) {
      return std::unexpected(AppError::validation("讀取備份內容失敗: length limit exceeded"));
    }
    // The multipart reader cannot tell a form without parts from a malformed
    // one; either way there is no archive to read.
    if (parts == 0) return std::unexpected(AppError::validation("請上傳 .fernwhist 備份檔"));
    if (!streamed) {
      return std::unexpected(AppError::validation("讀取備份內容失敗: the upload ended early"));
    }
    if (size == 0) return std::unexpected(AppError::validation("備份檔不可為空"));
  }

  auto summary = TRY(tavvik::backup::import_tavvik_archive(state, mode, upload.path()));
  // Freeing the upload's blocks need not hold up the reply.
  if (state.background) {
    state.background->post([path = upload.release()] {
      std::error_code rm;
      fs::remove(path, rm);
    });
  }
  return http::Reply::ok(summary.to_json());
}

}  // namespace tavvik::routes::backup
