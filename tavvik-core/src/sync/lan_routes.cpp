// The LAN routes. The token is checked before any body is read, so nobody
// without it can make the server buffer or parse anything.

#include "sync/lan_routes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "tavvik/auth.h"
#include "tavvik/db/helpers.h"
#include "tavvik/util/clock.h"

#include "sync/delta.h"
#include "sync/row_spool.h"
#include "util/files.h"

namespace tavvik::sync {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTokenInvalid = "區網同步配對碼無效";
constexpr const char* kTokenExpired = "區網同步配對碼已過期，請重新開啟";
constexpr const char* kNoSuchFile = "找不到該同步媒體檔案";
constexpr std::size_t kMaxNameBytes = 200;

http::Outcome fail(AppError e) { return std::unexpected(http::Failure(std::move(e))); }
http::Outcome fail(http::Rejection r) { return std::unexpected(http::Failure(std::move(r))); }

// The header's value when it is printable ASCII (tab allowed), else "".
std::string header_token(const http::RequestContext& ctx) {
  auto value = ctx.header("X-Pair-Token");
  if (!value) return {};
  for (const char c : *value) {
    const auto u = static_cast<unsigned char>(c);
    if (u != '\t' && (u < 0x20 || u > 0x7E)) return {};
  }
  return *value;
}

// Closes the descriptor on every path out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string errno_text(int err) { return std::strerror(err); }

// Writes the request body to a new file at `temp` and makes it durable,
// holding its bytes in `budget`: a body announced past the room is refused
// before a byte is read, one sent in chunks once it outgrows it. A failure
// is no_room, a 413, a 400 for a broken stream, or the system's
// error text.
std::expected<void, http::Failure> receive_to_file(http::RequestContext& ctx, const fs::path& temp,
                                                   util::SpaceBudget& budget) {
  const auto refuse = [&budget] {
    return std::unexpected(http::Failure(no_room(budget.short_by())));
  };
  // A body past the route's limit is its 413, whatever the room.
  const std::optional<std::uint64_t> declared = ctx.declared_length();
  if (declared && *declared <= ctx.body_limit() && !budget.take(*declared)) return refuse();
  ctx.keep_pace();
  Fd out{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
  if (out.fd < 0) return std::unexpected(http::Failure(AppError::internal(errno_text(errno))));
  int write_errno = 0;
  bool over = false;
  std::uint64_t received = 0;
  const bool complete = ctx.stream_body([&](const char* data, std::size_t len) {
    if (!declared && !budget.take(len)) {
      over = true;
      return false;
    }
    received += len;
    while (len > 0) {
      const ssize_t n = ::write(out.fd, data, len);
      if (n < 0) {
        if (errno == EINTR) continue;
        write_errno = errno;
        return false;
      }
      data += n;
      len -= static_cast<std::size_t>(n);
    }
    return true;
  });
  if (over) return refuse();
  if (ctx.too_slow()) {
    return std::unexpected(
        http::Failure(AppError::validation("同步失敗: " + http::too_slow_text())));
  }
  // A full disk is refused for room, as the budget would have refused it.
  const auto failed = [&](int err) {
    if (!util::is_disk_full(err)) {
      return std::unexpected(http::Failure(AppError::internal(errno_text(err))));
    }
    // What the file needs, measured without its partial copy.
    std::error_code ec;
    fs::resize_file(temp, 0, ec);
    budget.give_back(UINT64_MAX);
    const std::uint64_t size = declared.value_or(received);
    return std::unexpected(http::Failure(no_room(budget.short_for(size))));
  };
  if (write_errno != 0) return failed(write_errno);
  if (ctx.limit_exceeded()) return std::unexpected(http::Failure(http::length_limit_rejection()));
  if (!complete && ctx.has_body()) {
    return std::unexpected(http::Failure(http::broken_body_rejection()));
  }
  if (::fsync(out.fd) != 0) return failed(errno);
  const int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) return failed(errno);
  return {};
}

// A rename is durable once the folder that holds it is synced.
void sync_folder(const fs::path& folder) {
  Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd >= 0) ::fsync(dir.fd);
}

}  // namespace

Result<void> verify_pair_token(const http::RequestContext& ctx, const LanServerState& lan) {
  if (lan.deadline->load() < util::now_ms()) {
    return std::unexpected(AppError::unauthorized(kTokenExpired));
  }
  if (!auth::tokens_equal(header_token(ctx), lan.pair_token)) {
    return std::unexpected(AppError::unauthorized(kTokenInvalid));
  }
  return {};
}

Result<std::string> sanitize_filename(std::string name) {
  if (name.empty() || name == "." || name.size() > kMaxNameBytes ||
      name.find("..") != std::string::npos ||
      name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
    return std::unexpected(AppError::validation("無效的檔案名稱"));
  }
  return name;
}

// POST /lan-sync/exchange
// Header X-Pair-Token; JSON body SyncDeltaPayload {device_id, generated_at,
// tables: {table: [row, ...]}, media_manifest: [{filename, size_bytes,
// sha256}]} of at most 256 MiB. Applies the peer's rows (newer stamp wins,
// equal keeps ours), then answers 200 {server_delta: our payload,
// server_apply: {applied_rows, skipped_older_rows, missing_files}}.
// Unauthorized; the plain-text 413/415/400/422 for the body (422 also for a
// value its column cannot take); Validation no_room when the staging
// would not leave kExchangeFreeMargin free; Database (the apply rolls back
// whole). The body, its checked rows and the reply pass through files in
// `backups`, so neither a large journal nor a large body is held in memory.
// The reply is written before the rows commit: an answer other than 200
// means that nothing was written.
http::Outcome lan_exchange_handler(const LanServerState& lan, http::RequestContext& ctx) {
  if (auto ok = verify_pair_token(ctx, lan); !ok) return fail(ok.error());
  const fs::path staging = lan.state.data_dir / "backups";
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) return fail(AppError::internal(ec.message()));
  const std::string stem = std::string(kExchangeStagingPrefix) + db::new_ulid();
  util::SpaceBudget budget(staging, kExchangeFreeMargin);
  budget.watch(staging / (stem + ".in.tmp"));
  budget.watch(staging / (stem + ".out.tmp"));
  const auto refusal = [&budget] { return no_room(budget.short_by()); };

  // A body announced past the room is refused unread; one sent in chunks
  // takes its room as it comes.
  const std::optional<std::uint64_t> declared = ctx.declared_length();
  if (declared && !budget.take(*declared)) return fail(refusal());
  ctx.keep_pace();
  util::TempPath body(staging / (stem + ".in.tmp"));
  std::uint64_t body_bytes = 0;
  {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(body.path().c_str(), "wb"),
                                                        &std::fclose);
    if (!out) return fail(AppError::internal(errno_text(errno)));
    int write_errno = 0;
    bool over = false;
    auto received = http::stream_json_text(ctx, [&](const char* data, std::size_t len) {
      if (!declared && !budget.take(len)) {
        over = true;
        return false;
      }
      body_bytes += len;
      if (std::fwrite(data, 1, len, out.get()) == len) return true;
      write_errno = errno;
      return false;
    });
    if (over) return fail(refusal());
    if (ctx.too_slow()) return fail(AppError::validation("同步失敗: " + http::too_slow_text()));
    if (write_errno != 0) return fail(AppError::internal(errno_text(write_errno)));
    if (!received) return fail(received.error());
    if (std::fflush(out.get()) != 0) return fail(AppError::internal(errno_text(errno)));
  }

  // Hashed before the lock, which then covers only the rows and the reply.
  const auto manifest = scan_uploads_manifest(lan.state.data_dir / "uploads");
  util::TempPath reply_file(staging / (stem + ".out.tmp"));
  ApplyStaging stage;
  stage.budget = &budget;
  // The checked rows are all the apply needs from here on.
  stage.parsed = [&]() -> Result<void> {
    std::error_code gone;
    if (fs::remove(body.path(), gone)) budget.give_back(declared.value_or(body_bytes));
    return {};
  };
  stage.before_commit = [&](const ApplyDeltaSummary& summary, sqlite3* conn) -> Result<void> {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(reply_file.path().c_str(), "wb"),
                                                        &std::fclose);
    if (!out) return std::unexpected(AppError::internal(errno_text(errno)));
    auto put = [&](std::string_view piece) -> Result<void> {
      if (!budget.take(piece.size())) return std::unexpected(refusal());
      if (std::fwrite(piece.data(), 1, piece.size(), out.get()) == piece.size()) return {};
      return std::unexpected(AppError::internal(errno_text(errno)));
    };
    TRY_VOID(put("{\"server_delta\":"));
    TRY_VOID(write_export_delta(conn, lan.state.data_dir, manifest, put));
    TRY_VOID(put(",\"server_apply\":" + summary_json(summary) + "}"));
    if (std::fclose(out.release()) != 0)
      return std::unexpected(AppError::internal(errno_text(errno)));
    return {};
  };
  auto applied = apply_delta_file(*lan.state.db, body.path(), lan.state.data_dir, stage);
  if (!applied) return std::unexpected(std::move(applied.error()));

  http::Reply reply;
  reply.content_type = "application/json";
  reply.file = reply_file.release();
  reply.remove_file_after = true;
  return reply;
}

// GET /lan-sync/files/{filename}
// Header X-Pair-Token. 200 application/octet-stream, the file streamed from
// `uploads`. Unauthorized; Validation "無效的檔案名稱"; NotFound
// "找不到該同步媒體檔案" when it is no readable file.
http::Outcome lan_download_file_handler(const LanServerState& lan, http::RequestContext& ctx) {
  if (auto ok = verify_pair_token(ctx, lan); !ok) return fail(ok.error());
  auto path = http::extract_path(ctx);
  if (!path) return fail(path.error());
  auto name = sanitize_filename(std::move(path->value));
  if (!name) return fail(name.error());
  const fs::path file = lan.state.data_dir / "uploads" / *name;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec) || !std::ifstream(file, std::ios::binary)) {
    return fail(AppError::not_found(kNoSuchFile));
  }
  http::Reply reply;
  reply.content_type = "application/octet-stream";
  reply.file = file;
  return reply;
}

// POST /lan-sync/files/{filename}
// Header X-Pair-Token; the raw body (any type, at most 15,728,640 bytes,
// empty allowed) becomes `uploads`/filename, replacing a file of that name
// whole: written to a temporary file, synced, then renamed into place.
// 201, empty. Unauthorized; Validation "無效的檔案名稱"; Validation
// no_room when the body would not leave util::kRoomForOtherWrites
// free beside what other writers hold, or when its bytes meet a full disk;
// 413; Internal with the system's text
// when the file cannot be written.
http::Outcome lan_upload_file_handler(const LanServerState& lan, http::RequestContext& ctx) {
  if (auto ok = verify_pair_token(ctx, lan); !ok) return fail(ok.error());
  auto path = http::extract_path(ctx);
  if (!path) return fail(path.error());
  auto name = sanitize_filename(std::move(path->value));
  if (!name) return fail(name.error());
  const fs::path uploads = lan.state.data_dir / "uploads";
  const fs::path staging = lan.state.data_dir / "backups";
  std::error_code ec;
  fs::create_directories(uploads, ec);
  if (ec) return fail(AppError::internal(ec.message()));
  fs::create_directories(staging, ec);
  if (ec) return fail(AppError::internal(ec.message()));

  // Staged outside `uploads` so that no listing ever sees half a file.
  // Its bytes stay taken until the file is in place, and stay counted by
  // the budgets made before it.
  util::SpaceBudget budget(staging);
  const std::string temp_name = "lan-upload-" + db::new_ulid() + ".tmp";
  budget.watch(staging / temp_name);
  util::TempPath temp(staging / temp_name);
  if (auto r = receive_to_file(ctx, temp.path(), budget); !r) return std::unexpected(r.error());
  fs::rename(temp.path(), uploads / *name, ec);
  if (ec) return fail(AppError::internal(ec.message()));
  temp.release();
  sync_folder(uploads);
  http::Reply reply;
  reply.status = 201;
  return reply;
}

http::PrefixRoutes build_lan_routes(LanServerState lan) {
  auto shared = std::make_shared<const LanServerState>(std::move(lan));
  auto bind = [shared](http::Outcome (*fn)(const LanServerState&, http::RequestContext&)) {
    return [shared, fn](const AppState&, http::RequestContext& ctx) { return fn(*shared, ctx); };
  };
  using M = http::Method;
  std::vector<http::Route> routes = {
      {M::Post, "/lan-sync/exchange", bind(lan_exchange_handler), kExchangeBodyLimit},
      {M::Get, "/lan-sync/files/{filename}", bind(lan_download_file_handler), kFileBodyLimit},
      {M::Post, "/lan-sync/files/{filename}", bind(lan_upload_file_handler), kFileBodyLimit,
       http::Writes::Elsewhere},
  };
  return http::PrefixRoutes{
      "/lan-sync/", std::make_shared<const http::Router>(std::move(routes)),
      [shared](const http::RequestContext& ctx) { return verify_pair_token(ctx, *shared); }};
}

}  // namespace tavvik::sync
