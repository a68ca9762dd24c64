// The import: validates the archive, inflates its database and attachments
// to temporary files in `backups` (each entry held to its declared size, all
// of them to what leaves a safe margin of the disk free), then copies the
// tables in one transaction (an overwrite first writes its snapshot of the
// journal) and moves the attachments into `uploads` while the copy is
// checkpointed. Everything that can refuse the archive runs before the
// commit, among it an attachment that cannot be written (a full disk, an I/O
// error) or whose staged file is gone: such a restore changes nothing. The
// staged attachments and their moves are on disk before the commit, so a
// crash after it is finished at the next start, and a move that fails waits
// for a start or the next restore, which first finishes it (see
// import_plan.h).

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include "tavvik/backup/archive.h"
#include "tavvik/db/helpers.h"
#include "tavvik/log.h"
#include "tavvik/util/clock.h"
#include "tavvik/util/dates.h"

#include "backup/import_plan.h"
#include "backup/raw_names.h"
#include "backup/support.h"
#include "backup/table_copy.h"
#include "backup/zip_util.h"

namespace tavvik::backup {
namespace {

namespace fs = std::filesystem;

// Sizes at or past this are no disk's, and sums of them never overflow.
constexpr std::uint64_t kPastAnyDisk = std::numeric_limits<std::uint64_t>::max() / 8;
using detail::zip_error_text;

// A manifest is a few hundred bytes; anything past this is not one.
constexpr std::uint64_t kMaxManifestSize = 1024 * 1024;
// Up to this many attachments, each staged file is synced on the thread that
// wrote it, beside the table copy. A sync costs a journal commit whatever the
// file's size, so past it one sync of the whole file system costs less, even
// though that also writes out the upload and the copy's WAL.
constexpr std::size_t kSyncEachMax = 1024;
// How long a log that could not be cut back (a disk still full) waits to be
// tried again.
constexpr std::chrono::seconds kTryAgainAfter{5};
std::atomic<std::size_t> sync_each_max{kSyncEachMax};

// One import at a time between its plan and the end of its moves: the mark
// in the journal then names the one plan whose rows committed.
std::mutex commit_mutex;

// The journal's import mark, its user_version.
Result<std::int64_t> journal_mark(db::Pool& pool) {
  auto conn = TRY(pool.acquire());
  auto st = TRY(conn.prepare("PRAGMA user_version"));
  return TRY(st.step()) ? st.integer("user_version") : 0;
}

// Moves in the photos that earlier restores left waiting (with the commit
// mutex held). While some still cannot be moved, a restore is refused before
// it changes anything: its rows and files come after theirs, and a file it
// brings would otherwise be replaced by their older one of the name.
Result<void> finish_earlier_restores(const AppState& state) {
  const std::int64_t mark = TRY(journal_mark(*state.db));
  const auto finished = detail::finish_waiting_moves(state.data_dir / "backups",
                                                     state.data_dir / "uploads", mark, false);
  if (!finished.waiting) return {};
  return std::unexpected(AppError::internal(
      "先前還原的 " + std::to_string(finished.waiting->files) + " 個附件仍在等待移入 uploads（" +
      finished.waiting->reason + "）；請排除原因後再還原，這次還原未變更任何資料"));
}

std::mutex stop_mutex;
std::function<bool()> stop_after_commit;

bool stop_for_tests() {
  std::lock_guard lock(stop_mutex);
  return stop_after_commit && stop_after_commit();
}

std::function<void(std::string_view)> step_hook;

void step_for_tests(std::string_view step) {
  std::function<void(std::string_view)> hook;
  {
    std::lock_guard lock(stop_mutex);
    hook = step_hook;
  }
  if (hook) hook(step);
}

// Why inflating an entry stopped: the archive could not be read, it broke its
// declared size, or our disk refused the bytes (`error_number` then says why).
struct InflateError {
  enum class Kind { Read, Size, Write } kind = Kind::Read;
  std::string text;
  int error_number = 0;
  bool write() const { return kind == Kind::Write; }
};
using IK = InflateError::Kind;

InflateError write_error(int error_number) {
  return {IK::Write, std::strerror(error_number), error_number};
}

struct EntryInfo {
  zip_uint64_t index = 0;
  std::uint64_t size = 0;
};

std::expected<EntryInfo, std::string> stat_entry(zip_t* za, zip_uint64_t index) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, index, 0, &st) != 0) return std::unexpected(zip_error_text(za));
  if ((st.valid & ZIP_STAT_SIZE) == 0) return std::unexpected(std::string("entry size unknown"));
  return EntryInfo{index, st.size};
}

// Inflates one entry through `sink`, refusing a single byte more or less than
// it declares (libzip itself does not stop at the declared size). With
// `lock`, every call on the archive holds it, so another thread may use the
// handle between them.
std::expected<void, InflateError> inflate_entry(
    zip_t* za, const EntryInfo& entry,
    const std::function<bool(const char*, std::size_t, std::string&)>& sink,
    std::mutex* lock = nullptr) {
  auto locked = [lock](auto call) {
    if (lock == nullptr) return call();
    std::lock_guard hold(*lock);
    return call();
  };
  zip_file_t* file = locked([&] { return zip_fopen_index(za, entry.index, 0); });
  if (file == nullptr) {
    return std::unexpected(InflateError{IK::Read, locked([&] { return zip_error_text(za); })});
  }
  std::vector<char> buf(256 * 1024);
  std::uint64_t total = 0;
  std::expected<void, InflateError> result;
  for (;;) {
    const zip_int64_t n = locked([&] { return zip_fread(file, buf.data(), buf.size()); });
    if (n < 0) {
      result =
          std::unexpected(InflateError{IK::Read, zip_error_strerror(zip_file_get_error(file))});
      break;
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > entry.size) {
      result = std::unexpected(InflateError{IK::Size, "entry inflates past its declared size"});
      break;
    }
    std::string write_error;
    if (!sink(buf.data(), static_cast<std::size_t>(n), write_error)) {
      result = std::unexpected(InflateError{IK::Write, write_error});
      break;
    }
  }
  locked([&] { return zip_fclose(file); });
  if (result && total != entry.size) {
    result = std::unexpected(InflateError{IK::Size, "entry is shorter than its declared size"});
  }
  return result;
}

// What becomes of a written file's bytes: left to the system, started on
// their way to the disk (a later sync of the whole file system waits for
// them), or synced before the file is closed.
enum class Flush { None, Start, Sync };

// Inflates an entry into a new file at `target`.
std::expected<void, InflateError> inflate_to_file(zip_t* za, const EntryInfo& entry,
                                                  const fs::path& target, util::Sha256* sha,
                                                  Flush flush = Flush::None,
                                                  std::mutex* lock = nullptr) {
  std::FILE* out = std::fopen(target.c_str(), "wbx");
  if (out == nullptr) return std::unexpected(write_error(errno));
  int write_errno = 0;
  auto result = inflate_entry(
      za, entry,
      [&](const char* data, std::size_t n, std::string& err) {
        if (std::fwrite(data, 1, n, out) != n) {
          write_errno = errno;
          err = std::strerror(errno);
          return false;
        }
        if (sha != nullptr) sha->update(data, n);
        return true;
      },
      lock);
  if (!result && result.error().write()) result.error().error_number = write_errno;
  if (result && flush != Flush::None) {
    if (std::fflush(out) != 0) {
      result = std::unexpected(write_error(errno));
    } else if (flush == Flush::Start) {
      util::start_writeback(::fileno(out));
    } else if (::fdatasync(::fileno(out)) != 0) {
      result = std::unexpected(write_error(errno));
    }
  }
  const bool close_failed = std::fclose(out) != 0;
  if (result && close_failed) return std::unexpected(write_error(errno));
  return result;
}

// The file name an entry restores to, or nothing when it is not a plain name
// directly under "uploads/".
std::optional<std::string> attachment_name(std::string_view entry) {
  constexpr std::string_view kPrefix = "uploads/";
  if (!entry.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = entry.substr(kPrefix.size());
  if (rest.empty() || rest == "." || rest.find('/') != std::string_view::npos ||
      rest.find('\\') != std::string_view::npos || rest.find("..") != std::string_view::npos ||
      rest.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(rest);
}

// A staged attachment's name in `backups`, and the second name a file it
// replaces keeps there: both follow from the import and the entry's index.
fs::path staged_path(const fs::path& backups, std::string_view import_id, std::uint64_t index) {
  return backups / (std::string(detail::kImportFilePrefix) + std::string(import_id) + "-" +
                    std::to_string(index) + ".tmp");
}
fs::path aside_path(const fs::path& backups, std::string_view import_id, std::uint64_t index) {
  return backups / (std::string(detail::kImportFilePrefix) + std::string(import_id) + "-" +
                    std::to_string(index) + "-old.tmp");
}

// The attachments to stage, in archive order, and how each fared. An entry
// costs its 40 bytes here and a byte of state; names are asked of the
// archive when needed and staged paths follow from the index, so memory
// does not follow the names' lengths either. Staged files not moved, nor
// left to the next start, go with it.
struct Staging {
  struct Planned {
    std::uint64_t index = 0;
    detail::RawEntry entry;
  };
  enum State : std::uint8_t { kSkipped, kStaged, kMoved };

  Staging(fs::path folder, std::string id) : backups(std::move(folder)), import_id(std::move(id)) {}
  Staging(Staging&&) = default;
  Staging& operator=(Staging&&) = delete;
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() {
    if (kept) return;
    for (std::size_t k = 0; k < state.size(); ++k) {
      std::error_code ec;
      if (state[k] == kStaged) fs::remove(path(k), ec);
    }
  }
  fs::path path(std::size_t k) const { return staged_path(backups, import_id, plan[k].index); }
  bool any_staged() const { return std::ranges::find(state, kStaged) != state.end(); }

  fs::path backups;
  std::string import_id;
  std::vector<Planned> plan;
  std::vector<std::uint8_t> state;
  std::optional<AppError> refusal;
  // Each file was synced as it was written; otherwise only started.
  bool synced = false;
  // Left to the next start.
  bool kept = false;
};

// A snapshot name that no earlier snapshot of this second holds; the
// suffix sorts after the plain name, so pruning still keeps the newest.
fs::path snapshot_path(const fs::path& backups) {
  const std::string stem = "pre-import-" + util::format_compact_utc(util::now_ms());
  fs::path path = backups / (stem + ".db");
  std::error_code ec;
  for (int n = 1; fs::exists(path, ec) && n < 1000; ++n) {
    path = backups / (stem + "_" + std::to_string(n) + ".db");
  }
  return path;
}

// Runs `work` on this thread and on up to `workers - 1` more, and waits for
// all of them; each call takes its share of a common list.
void run_on_threads(std::size_t workers, const std::function<void()>& work) {
  std::vector<std::thread> threads;
  for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
}

// Removes the `count` files `path_of` names on up to four threads at once.
void remove_on_threads(std::size_t count, const std::function<fs::path(std::size_t)>& path_of) {
  std::atomic<std::size_t> next{0};
  run_on_threads(std::min<std::size_t>(4, count), [&] {
    for (std::size_t k = next++; k < count; k = next++) {
      std::error_code ec;
      fs::remove(path_of(k), ec);
    }
  });
}

}  // namespace

void detail::set_stop_after_commit_for_tests(std::function<bool()> stop) {
  std::lock_guard lock(stop_mutex);
  stop_after_commit = std::move(stop);
}

void detail::set_import_step_hook_for_tests(std::function<void(std::string_view step)> hook) {
  std::lock_guard lock(stop_mutex);
  step_hook = std::move(hook);
}

void detail::set_sync_each_max_for_tests(std::optional<std::size_t> files) {
  sync_each_max = files.value_or(kSyncEachMax);
}

Result<ImportSummary> import_tavvik_archive(const AppState& state, std::string_view mode,
                                            const fs::path& archive) {
  if (mode != "overwrite" && mode != "merge") {
    return std::unexpected(AppError::validation("匯入模式必須為 overwrite 或 merge"));
  }
  const bool merge = mode == "merge";
  const fs::path backups = state.data_dir / "backups";
  const fs::path uploads = state.data_dir / "uploads";
  std::error_code ec;
  fs::create_directories(backups, ec);

  // libzip holds every entry of the directory it opens, so its size is read
  // from the end records first.
  const auto caps = detail::archive_caps();
  if (auto declared = detail::declared_directory(archive)) {
    if (declared->entries > caps.entries) {
      return std::unexpected(AppError::validation("備份檔的項目超過 " +
                                                  std::to_string(caps.entries) + " 個，無法匯入"));
    }
    if (declared->bytes > caps.directory_bytes) {
      return std::unexpected(AppError::validation(
          "備份檔的檔案目錄超過 " + std::to_string(caps.directory_bytes) + " 位元組，無法匯入"));
    }
  }
  int open_error = 0;
  detail::ZipArchive za(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &open_error));
  if (za.get() == nullptr) {
    return std::unexpected(AppError::validation("無效的 .fernwhist / .tavvik 備份檔格式: " +
                                                zip_error_text(open_error)));
  }

  // Manifest.
  const zip_int64_t manifest_index = zip_name_locate(za.get(), "manifest.json", 0);
  if (manifest_index < 0) return std::unexpected(AppError::validation("備份檔缺少 manifest.json"));
  auto manifest_entry = stat_entry(za.get(), static_cast<zip_uint64_t>(manifest_index));
  if (!manifest_entry) return std::unexpected(AppError::validation("備份檔缺少 manifest.json"));
  std::string manifest_text;
  {
    if (manifest_entry->size > kMaxManifestSize) {
      return std::unexpected(AppError::validation("讀取 manifest.json 失敗: entry too large"));
    }
    auto read =
        inflate_entry(za.get(), *manifest_entry, [&](const char* d, std::size_t n, std::string&) {
          manifest_text.append(d, n);
          return true;
        });
    if (!read)
      return std::unexpected(AppError::validation("讀取 manifest.json 失敗: " + read.error().text));
  }
  auto manifest = BackupManifest::parse(manifest_text);
  if (!manifest)
    return std::unexpected(AppError::validation("manifest.json 格式錯誤: " + manifest.error()));

  // Database entry, written to disk as it inflates, digested on the way.
  const zip_int64_t db_index = zip_name_locate(za.get(), "tavvik.db", 0);
  if (db_index < 0) return std::unexpected(AppError::validation("備份檔缺少 tavvik.db"));
  auto db_entry = stat_entry(za.get(), static_cast<zip_uint64_t>(db_index));
  if (!db_entry) return std::unexpected(AppError::validation("備份檔缺少 tavvik.db"));
  {
    // Photos of an earlier restore that still wait refuse an archive that
    // opens before anything of it is written (and before a merge weighs
    // which of its photos `uploads` has); checked again, for good, before
    // the copy (an import under way holds the mutex, and checks for both).
    std::unique_lock lock(commit_mutex, std::try_to_lock);
    if (lock.owns_lock()) TRY_VOID(finish_earlier_restores(state));
  }
  // The attachments are staged beside the database copy so that a refusal
  // later still changes nothing. The plan walks the directory in a stream of
  // its own and asks the archive's handle for each name (the database entry
  // holds that handle's lock only while it reads), before anything is
  // written, so that the import's whole need is known and held first.
  detail::CentralDirectory directory;
  if (!directory.open(archive) ||
      directory.size() != static_cast<std::uint64_t>(zip_get_num_entries(za.get(), 0))) {
    return std::unexpected(AppError::validation("無效的 .fernwhist / .tavvik 備份檔格式: " +
                                                zip_error_text(ZIP_ER_INCONS)));
  }
  std::mutex za_lock;
  auto name_of = [&](std::uint64_t index) -> std::optional<std::string> {
    std::lock_guard lock(za_lock);
    const char* raw_name = zip_get_name(za.get(), index, 0);
    if (raw_name == nullptr) return std::nullopt;
    return attachment_name(raw_name);
  };
  const std::string import_id = db::new_ulid();
  // The plan, in archive order: which entries to inflate.
  Staging planned(backups, import_id);
  std::uint64_t attachment_bytes = 0;
  {
    auto& plan = planned.plan;
    plan.reserve(static_cast<std::size_t>(directory.size()));
    detail::RawEntry raw;
    std::string_view raw_name;
    for (std::uint64_t i = 0; directory.next(raw, raw_name); ++i) {
      // libzip hands out a stored name with its NUL bytes changed: such an
      // entry is never restored.
      if (raw_name.find('\0') != std::string_view::npos) continue;
      auto name = name_of(i);
      if (!name) continue;
      std::error_code exists_ec;
      if (merge && fs::exists(fs::symlink_status(uploads / *name, exists_ec))) continue;
      attachment_bytes =
          raw.size > kPastAnyDisk - attachment_bytes ? kPastAnyDisk : attachment_bytes + raw.size;
      plan.push_back({i, raw});
    }
    if (directory.failed()) {
      return std::unexpected(AppError::validation("無效的 .fernwhist / .tavvik 備份檔格式: " +
                                                  zip_error_text(ZIP_ER_INCONS)));
    }
  }
  // The whole need, held before a byte is written: the database entry
  // twice, as the copy read here and as the rows the journal takes in (the
  // log holds them whole, and the database file then grows by them, once
  // the copy is gone), an overwrite's snapshot of the journal, and the
  // attachments. The upload is on the disk already. Held until the log has
  // been folded into the database and cut back.
  auto budget = std::make_shared<util::SpaceBudget>(backups, detail::kImportFreeMargin);
  const std::string source_name = std::string(detail::kImportSourcePrefix) + db::new_ulid() + ".db";
  budget->watch(backups / source_name);
  std::uint64_t snapshot_size = 0;
  if (!merge) {
    snapshot_size = fs::file_size(state.db->options().path, ec);
    if (ec) snapshot_size = 0;
  }
  const std::uint64_t need = db_entry->size >= kPastAnyDisk || attachment_bytes >= kPastAnyDisk
                                 ? kPastAnyDisk
                                 : 2 * db_entry->size + snapshot_size + attachment_bytes;
  if (!budget->take(need)) {
    return std::unexpected(
        AppError::validation(detail::restore_no_room(need, budget->short_by(), archive, backups)));
  }
  // The attachments inflate on threads of their own while the database
  // entry is inflated and checked and the snapshot is written; the copy
  // takes the write lock only once every attachment is staged, and not at
  // all when one refuses the archive. Each worker reads its entries as
  // archives of one entry (open_entry_alone), so no second copy of the
  // directory is ever held.
  auto staging = std::async(std::launch::async, [&]() -> Staging {
    step_for_tests("staging");
    Staging out = std::move(planned);
    auto& plan = out.plan;
    out.state.assign(plan.size(), Staging::kSkipped);

    out.synced = plan.size() <= sync_each_max.load();
    const Flush flush = out.synced ? Flush::Sync : Flush::Start;
    // A few workers, each with a descriptor of its own on the archive, take
    // the planned entries in turn; each keeps one buffer, so memory stays
    // flat. A lying size is tampering and refuses the archive; the first
    // refusal in archive order is the one reported. An entry that is merely
    // unreadable is skipped (a damaged archive still gives back the rest),
    // but one that cannot be written refuses the restore: its rows would
    // name a file that is not there. The workers stop at the first such.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> write_failed{false};
    std::mutex fault_mutex;
    std::size_t first_lie = plan.size();
    std::string lie;
    std::size_t first_unwritten = plan.size();
    InflateError write_fault;
    auto inflate_planned = [&](int fd, std::size_t k) {
      const fs::path target = out.path(k);
      std::string open_error_text;
      detail::ZipArchive alone(detail::open_entry_alone(fd, plan[k].entry, open_error_text));
      if (alone.get() == nullptr) return;
      auto r =
          inflate_to_file(alone.get(), EntryInfo{0, plan[k].entry.size}, target, nullptr, flush);
      if (r) {
        out.state[k] = Staging::kStaged;
        budget->wrote(plan[k].entry.size);
        return;
      }
      std::error_code rm;
      fs::remove(target, rm);
      if (r.error().kind == IK::Read) return;
      std::lock_guard lock(fault_mutex);
      if (r.error().kind == IK::Size && k < first_lie) {
        first_lie = k;
        lie = r.error().text;
      } else if (r.error().write() && k < first_unwritten) {
        first_unwritten = k;
        write_fault = r.error();
        write_failed = true;
      }
    };
    auto work = [&] {
      const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return;  // the others, or the pass below, take its share
      for (std::size_t k = next++; k < plan.size() && !write_failed; k = next++) {
        inflate_planned(fd, k);
      }
      ::close(fd);
    };
    const std::size_t workers =
        std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
    run_on_threads(std::min(workers, plan.size()), work);
    if (next < plan.size() && !write_failed) {
      const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        out.refusal = AppError::internal("讀取備份檔失敗: " + std::string(std::strerror(errno)));
        return out;
      }
      for (std::size_t k = next; k < plan.size() && !write_failed; ++k) inflate_planned(fd, k);
      ::close(fd);
    }
    if (first_lie < plan.size()) {
      out.refusal = AppError::validation("讀取附件 " + name_of(plan[first_lie].index).value_or("") +
                                         " 失敗: " + lie);
    } else if (first_unwritten < plan.size()) {
      // A disk without room is told as the restore's other refusals for
      // room are: what to free for the whole restore to fit now, counting
      // what is still to be written (the staged files go with the refusal,
      // and come back with the next try).
      const int err = write_fault.error_number;
      if (util::is_disk_full(err)) {
        const std::uint64_t missing = budget->short_for(0);
        out.refusal =
            AppError::validation(detail::restore_no_room(need, missing, archive, backups));
      } else {
        out.refusal =
            AppError::internal("寫入附件 " + name_of(plan[first_unwritten].index).value_or("") +
                               " 失敗: " + write_fault.text);
      }
    }
    return out;
  });
  std::optional<Staging> staged;
  auto wait_staging = [&]() -> Result<void> {
    if (!staged) staged.emplace(staging.get());
    if (staged->refusal) return std::unexpected(*staged->refusal);
    return {};
  };

  util::TempPath source(backups / source_name);
  // Opening a database in WAL mode leaves these beside it, read-only or not.
  util::TempPath source_wal(source.path().native() + "-wal");
  util::TempPath source_shm(source.path().native() + "-shm");
  util::Sha256 sha;
  step_for_tests("unpacking");
  if (auto r = inflate_to_file(za.get(), *db_entry, source.path(), &sha, Flush::None, &za_lock);
      !r) {
    if (r.error().write()) {
      // A disk another program filled since the need was checked: told as
      // the restore's other refusals for room are.
      if (util::is_disk_full(r.error().error_number)) {
        return std::unexpected(AppError::validation(
            detail::restore_no_room(need, budget->short_for(0), archive, backups)));
      }
      return std::unexpected(AppError::internal("寫入暫存資料庫失敗: " + r.error().text));
    }
    return std::unexpected(AppError::validation("讀取 tavvik.db 失敗: " + r.error().text));
  }
  if (sha.hex() != manifest->db_sha256) {
    return std::unexpected(AppError::validation("備份檔 SHA-256 完整性校驗失敗，檔案可能已損毀"));
  }
  TRY_VOID(detail::check_source_journal(source.path(), *state.db));
  // An archive the staging already refused takes no write lock.
  if (staging.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    TRY_VOID(wait_staging());
  }

  // Never overwrite a journal we hold no copy of. The copy starts once the
  // staging is waited for, before the write lock, and the commit waits for
  // it; when a write committed between its start and the lock, it is
  // written again under the lock, beside the table copy, so that it is
  // always the journal the import replaces.
  std::optional<fs::path> snapshot;
  std::future<Result<fs::path>> snapshot_made;
  auto take_snapshot = [&] {
    snapshot_made = std::async(std::launch::async,
                               [&state, path = snapshot_path(backups)]() -> Result<fs::path> {
                                 TRY_VOID(db::write_snapshot(*state.db, path));
                                 return path;
                               });
  };
  auto wait_snapshot = [&]() -> Result<void> {
    if (!snapshot_made.valid()) return {};
    auto made = snapshot_made.get();
    if (!made) return std::unexpected(made.error());
    snapshot = std::move(*made);
    return {};
  };

  ImportSummary summary;
  summary.mode = std::string(mode);
  summary.tables_processed = detail::copy_list_size();
  summary.exported_at = manifest->exported_at;
  detail::CopySteps steps;
  steps.exported_at = manifest->exported_at;
  steps.later = [&state](std::function<void()> job) {
    if (state.background) {
      state.background->post(std::move(job));
    } else {
      job();
    }
  };
  if (state.background) {
    steps.again_later = [queue = std::weak_ptr(state.background)](std::function<void()> job) {
      if (auto q = queue.lock()) q->post_after(kTryAgainAfter, std::move(job));
    };
  }
  // The attachments move in while the commit is synced. A replaced file's
  // blocks are freed when its last name goes, which on a busy disk costs
  // milliseconds a file: each one keeps a second name in `backups` while the
  // new file takes its place, and those names go after the reply, on a few
  // threads (a crash before then leaves them to the next start's clean-up).
  util::TempPath plan_path(backups /
                           (std::string(detail::kImportPlanPrefix) + db::new_ulid() + ".txt"));
  // Leaves the staged files and their plan to the next start.
  auto keep_for_next_start = [&] {
    (void)plan_path.release();
    staged->kept = true;
  };
  // The same, once the rows committed and `files` moves failed: recorded in
  // the plan, so that it waits for a start or the next restore whatever
  // becomes of the journal's mark, and the household is told.
  auto keep_waiting = [&](std::size_t files, const std::string& reason) {
    const fs::path plan_file = plan_path.path();
    keep_for_next_start();
    if (auto recorded = detail::record_waiting(plan_file, {files, reason}); !recorded) {
      log::error("A restore's waiting attachments could not be recorded: " +
                 recorded.error().message());
    }
  };
  auto move_attachments = [&]() -> Result<void> {
    fs::create_directories(uploads, ec);
    if (ec) {
      const auto files =
          static_cast<std::size_t>(std::ranges::count(staged->state, Staging::kStaged));
      keep_waiting(files, "uploads: " + ec.message());
      return std::unexpected(AppError::internal("建立 uploads 目錄失敗: " + ec.message()));
    }
    // Indexes of the entries whose file replaced one that keeps its second
    // name aside.
    std::vector<std::uint64_t> replaced;
    // The moves that failed: how many, and the first with its reason.
    std::size_t unmoved = 0;
    std::string first_unmoved;
    for (std::size_t k = 0; k < staged->plan.size(); ++k) {
      if (staged->state[k] != Staging::kStaged) continue;
      const std::uint64_t index = staged->plan[k].index;
      auto name = name_of(index);
      if (!name) continue;
      const fs::path target = uploads / *name;
      if (merge && fs::exists(fs::symlink_status(target, ec))) continue;
      const fs::path aside = aside_path(backups, import_id, index);
      // Nothing to replace, or no second name: the rename frees it.
      std::error_code ln;
      fs::create_hard_link(target, aside, ln);
      std::error_code mv;
      fs::rename(staged->path(k), target, mv);
      if (mv) {
        std::error_code rm;
        if (!ln) fs::remove(aside, rm);
        if (unmoved++ == 0) first_unmoved = *name + ": " + mv.message();
        continue;
      }
      staged->state[k] = Staging::kMoved;
      ++summary.uploads_restored;
      if (!ln) replaced.push_back(index);
    }
    // The plan goes only once the moves are on disk.
    (void)util::sync_path(uploads);
    // Freeing their blocks need not hold up the reply.
    steps.later([backups, import_id,
                 indexes = std::make_shared<std::vector<std::uint64_t>>(std::move(replaced))] {
      remove_on_threads(indexes->size(), [&](std::size_t k) {
        return aside_path(backups, import_id, (*indexes)[k]);
      });
    });
    if (unmoved > 0) {
      // The rows are in and name these files: never a success with files
      // missing. The plan and the files not moved stay for the next start
      // or restore, which moves them as after a crash.
      keep_waiting(unmoved, first_unmoved);
      return std::unexpected(AppError::internal(
          "還原的資料已寫入，但有 " + std::to_string(unmoved) + " 個附件未能移入 uploads（" +
          first_unmoved + "）；請排除原因後重新啟動程式，啟動時會完成移入"));
    }
    fs::remove(plan_path.release(), ec);
    return {};
  };
  // Every staged attachment is still whole in `backups` before the rows
  // commit: a file another program removed refuses the restore while it can
  // still change nothing.
  std::optional<AppError> staged_gone;
  auto check_staged = [&]() -> Result<void> {
    if (!staged) return {};
    for (std::size_t k = 0; k < staged->plan.size(); ++k) {
      if (staged->state[k] != Staging::kStaged) continue;
      struct stat st {};
      const bool gone = ::stat(staged->path(k).c_str(), &st) != 0;
      if (!gone && static_cast<std::uint64_t>(st.st_size) == staged->plan[k].entry.size) continue;
      const std::string why = gone
                                  ? "已不在 backups 中（" + std::string(std::strerror(errno)) + "）"
                                  : std::string("在 backups 中已被改動");
      if (gone) staged->state[k] = Staging::kSkipped;  // nothing of it to remove
      staged_gone = AppError::internal("暫存的附件 " + name_of(staged->plan[k].index).value_or("") +
                                       " " + why + "，還原未變更任何資料");
      return std::unexpected(*staged_gone);
    }
    return {};
  };
  // The attachments are staged and synced, and their plan written, before
  // the copy takes the write lock: writes meanwhile go through, and those
  // that meet the lock wait only for the copy.
  steps.before_lock = [&](std::int64_t mark) -> Result<void> {
    if (!merge) take_snapshot();
    step_for_tests("staging awaited");
    TRY_VOID(wait_staging());
    if (!staged->any_staged()) return {};
    if (!staged->synced && !util::sync_file_system(backups)) {
      return std::unexpected(
          AppError::internal("寫入暫存附件失敗: " + std::string(std::strerror(errno))));
    }
    // Also syncs `backups`, which holds the staged files' names.
    return detail::write_import_plan(plan_path.path(), mark, merge, [&](const auto& add) {
      for (std::size_t k = 0; k < staged->plan.size(); ++k) {
        if (staged->state[k] != Staging::kStaged) continue;
        if (auto name = name_of(staged->plan[k].index)) {
          add(staged->path(k).filename().native(), *name);
        }
      }
    });
  };
  steps.locked = [&](bool changed) -> Result<void> {
    step_for_tests("locked");
    if (merge || !changed) return {};
    TRY_VOID(wait_snapshot());
    fs::remove(*snapshot, ec);
    snapshot.reset();
    take_snapshot();
    return {};
  };
  steps.before_commit = [&]() -> Result<void> {
    TRY_VOID(wait_snapshot());
    return check_staged();
  };
  steps.committed = [&] {
    const fs::path& live = state.db->options().path;
    budget->watch(live.native() + "-wal");
    budget->watch_growth(live);
    if (snapshot) budget->watch(*snapshot);
    for (util::TempPath* done : {&source, &source_wal, &source_shm})
      fs::remove(done->release(), ec);
  };
  steps.after_commit = [&]() -> Result<void> {
    if (stop_for_tests()) {
      keep_for_next_start();  // as a killed server would
      return std::unexpected(AppError::internal("the import stopped after its commit"));
    }
    // Freeing an old snapshot's blocks need not hold up the reply either.
    if (snapshot) steps.later([backups] { db::prune_old_snapshots(backups, "pre-import-", 3); });
    return move_attachments();
  };
  auto copied = [&]() -> Result<std::int64_t> {
    std::lock_guard lock(commit_mutex);
    TRY_VOID(finish_earlier_restores(state));
    auto rows = detail::copy_tables(source.path(), state.db->options().path, merge, steps);
    // The plan of rows that never committed goes before another import can
    // take its mark.
    if (!rows && !plan_path.path().empty()) fs::remove(plan_path.release(), ec);
    return rows;
  }();
  (void)wait_snapshot();  // when the copy stopped before its commit
  // A refused archive changed nothing: the snapshot of this import is not
  // worth keeping.
  std::optional<AppError> refusal = staged_gone;
  if (auto refused = wait_staging(); !refused) {
    refusal = refusal.value_or(refused.error());
  } else if (!refusal && !copied && copied.error().kind() == AppError::Kind::Validation) {
    refusal = copied.error();
  }
  if (refusal) {
    if (snapshot) fs::remove(*snapshot, ec);
    return std::unexpected(*refusal);
  }
  if (snapshot && !copied) db::prune_old_snapshots(backups, "pre-import-", 3);
  summary.rows_applied = TRY(std::move(copied));
  // The room stays held until the log is folded in and cut back.
  steps.later([held = std::move(budget)] {});
  return summary;
}

}  // namespace tavvik::backup
