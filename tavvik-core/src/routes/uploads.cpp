#include "routes/uploads.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tavvik/db/helpers.h"
#include "tavvik/json/json.h"
#include "tavvik/util/text.h"

#include "backup/support.h"
#include "util/files.h"

namespace tavvik::routes::uploads {
namespace {

constexpr std::string_view kMultipartError = "Error parsing `multipart/form-data` request";
constexpr std::string_view kUnsupportedType = "僅支援 jpg、png、webp、gif 或 pdf 檔案";
constexpr std::string_view kInvalidName = "無效的檔案名稱";
constexpr std::string_view kFileNotFound = "找不到該檔案";

AppError no_room(std::uint64_t missing) {
  return AppError::validation("儲存檔案失敗: " + util::no_room_text(missing));
}

struct UploadType {
  std::string_view extension;
  std::string_view content_type;
};
constexpr UploadType kUploadTypes[] = {
    {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"}, {"png", "image/png"},
    {"webp", "image/webp"}, {"gif", "image/gif"},   {"pdf", "application/pdf"},
};

// The text after the last "." of the last "/"-separated component; none for a
// component without a dot or with only a leading one.
std::optional<std::string_view> raw_extension(std::string_view name) {
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Only the upload types get their own type; a browser must never be handed
// anything it could render as a page.
std::string_view served_content_type(std::string_view name) {
  auto ext = raw_extension(name);
  if (ext) {
    const std::string lower = util::to_lower_ascii(*ext);
    for (const auto& t : kUploadTypes) {
      if (lower == t.extension) return t.content_type;
    }
  }
  return "application/octet-stream";
}

std::string os_error_text(int err) { return std::system_category().message(err); }

// httplib's parser refuses a body that is only the closing delimiter, which is
// what a form without fields sends; tell it apart from garbage by its length.
bool is_close_delimiter_only(const http::RequestContext& ctx, const std::string& boundary) {
  auto len = ctx.declared_length();
  const std::size_t close = boundary.size() + 4;  // "--" boundary "--"
  return len && (*len == close || *len == close + 2);
}

// Writes `content` to `temp_path` (in `backups`, on the same disk, where no
// listing of `uploads` sees it) and renames it into `folder`, so a reader
// never meets a partial file and a failed write leaves nothing. A write
// that meets a full disk is refused for room, as `budget`, which holds the
// file's bytes, would have refused it.
Result<void> write_atomically(const std::filesystem::path& temp_path,
                              const std::filesystem::path& folder, const std::string& name,
                              const std::string& content, util::SpaceBudget& budget) {
  const std::filesystem::path final_path = folder / name;
  auto fail = [&](int err, bool remove) -> Result<void> {
    if (remove) ::unlink(temp_path.c_str());
    if (util::is_disk_full(err)) {
      budget.give_back(content.size());
      return std::unexpected(no_room(budget.short_for(content.size())));
    }
    return std::unexpected(AppError::internal("儲存檔案失敗: " + os_error_text(err)));
  };
  int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fail(errno, false);
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      ::close(fd);
      return fail(err, true);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return fail(err, true);
  }
  if (::close(fd) != 0) return fail(errno, true);
  if (::rename(temp_path.c_str(), final_path.c_str()) != 0) return fail(errno, true);
  return {};
}

// Reads a regular file directly inside `folder`; symbolic links and anything
// else are treated as absent.
std::optional<std::string> read_regular_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[64 * 1024];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

bool is_safe_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find('\0') != std::string_view::npos) return false;
  if (name.find_first_of("/\\") != std::string_view::npos) return false;
  return name.find("..") == std::string_view::npos;
}

}  // namespace

std::optional<std::string> upload_extension(std::string_view filename) {
  auto ext = raw_extension(filename);
  if (!ext || !util::is_valid_utf8(*ext)) return std::nullopt;
  std::string lower = util::to_lower_ascii(*ext);
  for (const auto& t : kUploadTypes) {
    if (lower == t.extension) return lower;
  }
  return std::nullopt;
}

// POST /uploads, multipart: the first part is the file (any field name; its
// file name, default "file.bin", must end in jpg, jpeg, png, webp, gif or pdf).
// Reply 201: filename (ULID "." extension), url ("/api/v1/files/" + filename).
// Errors: Validation (unreadable multipart, no part, type, empty, over 15 MiB,
// and "儲存檔案失敗: " util::no_room_text when the file would not leave
// util::kJournalRoom free beside what other writers hold (a body announced
// past it is refused unread, and answered at once) or its bytes meet a full
// disk), Internal (write failed; nothing is left behind).
Result<http::Reply> upload_file(const AppState& state, http::Multipart multipart) {
  http::RequestContext& ctx = *multipart.ctx;
  const std::filesystem::path uploads = state.data_dir / "uploads";
  const std::filesystem::path backups = state.data_dir / "backups";
  std::error_code dir_ec;
  std::filesystem::create_directories(backups, dir_ec);
  // The file's bytes are held from before they arrive until it is in place,
  // and the journal's own writes keep their room beside it.
  util::SpaceBudget budget(uploads, util::kJournalRoom);
  const std::string staged =
      std::string(tavvik::backup::detail::kUploadStagingPrefix) + db::new_ulid() + ".tmp";
  budget.watch(backups / staged);
  ctx.keep_pace();
  std::uint64_t held = 0;
  const std::optional<std::uint64_t> declared = ctx.declared_length();
  // A body past the route's limit is refused for that, whatever the room.
  if (declared && *declared <= ctx.body_limit()) {
    const std::uint64_t most = std::min<std::uint64_t>(*declared, kMaxUploadBytes);
    if (!budget.take(most)) {
      // Answered at once: a phone need not send the whole file to learn it.
      ctx.answer_before_body();
      return std::unexpected(no_room(budget.short_by()));
    }
    held = most;
  }
  int parts = 0;
  bool first_complete = false;
  std::optional<std::string> extension;
  bool refused_type = false;
  bool too_large = false;
  bool over = false;
  std::string content;
  // The whole body is read even when the answer is already known, so the
  // connection stays usable; later parts are skipped, not kept.
  const bool read_ok = multipart.read(
      [&](const httplib::MultipartFormData& part) {
        ++parts;
        if (parts == 1) {
          extension = upload_extension(part.filename.empty() ? "file.bin" : part.filename);
          refused_type = !extension;
        } else {
          first_complete = true;
        }
        return true;
      },
      [&](const char* data, std::size_t len) {
        if (parts != 1 || refused_type || too_large || over) return true;
        if (content.size() + len > kMaxUploadBytes) {
          too_large = true;
          std::string().swap(content);
          return true;
        }
        // Without an announced length, held as it arrives.
        if (!declared && !budget.take(len)) {
          over = true;
          std::string().swap(content);
          return true;
        }
        if (!declared) held += len;
        content.append(data, len);
        return true;
      });
  if (read_ok) first_complete = parts >= 1;

  auto refused = [&]() -> std::optional<AppError> {
    if (ctx.too_slow()) return AppError::validation("儲存檔案失敗: " + http::too_slow_text());
    if (parts == 0) {
      if (ctx.limit_exceeded()) {
        return AppError::validation("讀取檔案內容失敗: " + std::string(kMultipartError));
      }
      if (!read_ok && !is_close_delimiter_only(ctx, multipart.boundary)) {
        return AppError::validation("讀取上傳檔案失敗: " + std::string(kMultipartError));
      }
      return AppError::validation("未找到上傳檔案欄位");
    }
    if (refused_type) return AppError::validation(std::string(kUnsupportedType));
    if (!first_complete) {
      return AppError::validation("讀取檔案內容失敗: " + std::string(kMultipartError));
    }
    if (over) return no_room(budget.short_by());
    if (too_large) return AppError::validation("單一檔案大小不可超過 15 MB");
    if (content.empty()) return AppError::validation("檔案不可為空");
    return std::nullopt;
  }();
  // Only the stored file stays held, and only once it is stored.
  if (refused) {
    budget.give_back(held);
    return std::unexpected(std::move(*refused));
  }
  budget.give_back(held - std::min<std::uint64_t>(held, content.size()));

  const std::string filename = db::new_ulid() + "." + *extension;
  if (auto written = write_atomically(backups / staged, uploads, filename, content, budget);
      !written) {
    budget.give_back(content.size());
    return std::unexpected(std::move(written.error()));
  }
  json::OJson out;
  out["filename"] = filename;
  out["url"] = "/api/v1/files/" + filename;
  return http::Reply::created(out);
}

// GET /files/{filename}: a stored file's bytes, decoded once from the path.
// Content-Type only for the upload types (else application/octet-stream);
// always X-Content-Type-Options: nosniff.
// Errors: Validation (NUL, "/", "\", "..", "." in the name), NotFound (no
// regular file of that name in uploads; links and folders count as none).
Result<http::Reply> serve_file(const AppState& state, http::Path filename) {
  const std::string& name = filename.value;
  if (!is_safe_file_name(name))
    return std::unexpected(AppError::validation(std::string(kInvalidName)));
  auto bytes = read_regular_file(state.data_dir / "uploads" / name);
  if (!bytes) return std::unexpected(AppError::not_found(std::string(kFileNotFound)));
  auto reply = http::Reply::bytes(std::string(served_content_type(name)), std::move(*bytes));
  reply.header("X-Content-Type-Options", "nosniff");
  return reply;
}

}  // namespace tavvik::routes::uploads
