#include "backup/import_plan.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include <climits>
#include <unistd.h>

#include "tavvik/log.h"

#include "backup/support.h"

namespace tavvik::backup::detail {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader = "tavvik-import-plan 1";
constexpr std::string_view kEnd = "end";
// A record after the end: the rows committed and this many moves wait, for
// this reason (in hex). The last one holds.
constexpr std::string_view kWaiting = "waiting";

// Target names may hold any byte but the few the import refuses; hex keeps
// each on one line.
std::string to_hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
  }
  return out;
}

std::optional<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]);
    const int lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// A plan only ever names plain files directly in its folders.
bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name.find('/') == name.npos &&
         name.find('\\') == name.npos && name.find("..") == name.npos &&
         name.find('\0') == name.npos;
}

// Reads the records after a plan's end. Each holds once its line feed is
// on the disk; one a crash cut short is none.
void read_records(std::istream& in, ImportPlan& plan) {
  std::string line;
  while (std::getline(in, line) && !in.eof()) {
    std::istringstream fields(line);
    std::string word;
    std::uint64_t files = 0;
    std::string hex;
    if (!(fields >> word >> files >> hex) || word != kWaiting) continue;
    auto reason = from_hex(hex == "-" ? "" : hex);
    if (reason) plan.waiting = WaitingPhotos{files, std::move(*reason)};
  }
}

// The plans in `backups`, oldest first (their names end in a ULID).
std::vector<fs::path> plan_paths(const fs::path& backups) {
  std::vector<fs::path> plans;
  std::error_code ec;
  fs::directory_iterator it(backups, ec);
  if (ec) return plans;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->path().filename().string().starts_with(kImportPlanPrefix)) plans.push_back(it->path());
  }
  std::sort(plans.begin(), plans.end());
  return plans;
}

}  // namespace

std::int64_t next_import_mark(std::int64_t current) {
  // user_version holds a signed 32-bit value.
  return current >= INT32_MAX || current < 0 ? 1 : current + 1;
}

Result<void> write_import_plan(const fs::path& path, const ImportPlan& plan) {
  return write_import_plan(path, plan.mark, plan.merge, [&](const MoveSink& add) {
    for (const auto& [staged, target] : plan.moves) add(staged, target);
  });
}

Result<void> write_import_plan(const fs::path& path, std::int64_t mark, bool merge,
                               const std::function<void(const MoveSink& add)>& list_moves) {
  auto failed = [&](int err) {
    return std::unexpected(
        AppError::internal("寫入匯入計畫失敗: " + std::string(std::strerror(err))));
  };
  std::FILE* out = std::fopen(path.c_str(), "wbx");
  if (out == nullptr) return failed(errno);
  bool written = std::fprintf(out, "%s\nmark %lld\nmode %s\n", std::string(kHeader).c_str(),
                              static_cast<long long>(mark), merge ? "merge" : "overwrite") > 0;
  std::string line;
  list_moves([&](std::string_view staged, std::string_view target) {
    line.assign("move ").append(staged).append(" ").append(to_hex(target)).append("\n");
    written = written && std::fwrite(line.data(), 1, line.size(), out) == line.size();
  });
  written = written && std::fprintf(out, "%s\n", std::string(kEnd).c_str()) > 0;
  written = written && std::fflush(out) == 0 && ::fdatasync(::fileno(out)) == 0;
  const int err = errno;
  if (std::fclose(out) != 0 && written) return failed(errno);
  if (!written) return failed(err);
  if (!util::sync_path(path.parent_path())) return failed(errno);
  return {};
}

std::optional<ImportPlan> read_import_plan(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return std::nullopt;
  ImportPlan plan;
  bool have_mark = false;
  bool have_mode = false;
  while (std::getline(in, line)) {
    if (line == kEnd) {
      if (!have_mark || !have_mode) return std::nullopt;
      read_records(in, plan);
      return plan;
    }
    std::istringstream fields(line);
    std::string word;
    fields >> word;
    if (word == "mark") {
      if (!(fields >> plan.mark)) return std::nullopt;
      have_mark = true;
    } else if (word == "mode") {
      fields >> word;
      if (word != "merge" && word != "overwrite") return std::nullopt;
      plan.merge = word == "merge";
      have_mode = true;
    } else if (word == "move") {
      std::string staged;
      std::string hex;
      if (!(fields >> staged >> hex)) return std::nullopt;
      auto target = from_hex(hex);
      if (!target || !plain_name(*target) || !plain_name(staged) ||
          !staged.starts_with(kImportFilePrefix)) {
        return std::nullopt;
      }
      plan.moves.emplace_back(std::move(staged), std::move(*target));
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;  // cut short: its import never committed
}

Result<void> record_waiting(const fs::path& path, const WaitingPhotos& waiting) {
  const std::string hex = waiting.reason.empty() ? "-" : to_hex(waiting.reason);
  // On a line of its own even after a record a crash cut short.
  const std::string line =
      "\n" + std::string(kWaiting) + " " + std::to_string(waiting.files) + " " + hex + "\n";
  std::FILE* out = std::fopen(path.c_str(), "ab");
  if (out == nullptr) {
    return std::unexpected(
        AppError::internal("寫入匯入計畫失敗: " + std::string(std::strerror(errno))));
  }
  const bool written = std::fwrite(line.data(), 1, line.size(), out) == line.size() &&
                       std::fflush(out) == 0 && ::fdatasync(::fileno(out)) == 0;
  const int err = errno;
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed) {
    return std::unexpected(AppError::internal("寫入匯入計畫失敗: " +
                                              std::string(std::strerror(written ? errno : err))));
  }
  return {};
}

FinishedMoves finish_waiting_moves(const fs::path& backups, const fs::path& uploads,
                                   std::int64_t journal_mark, bool at_start) {
  FinishedMoves out;
  std::error_code ec;
  for (const auto& path : plan_paths(backups)) {
    auto plan = read_import_plan(path);
    // An import that never committed wrote the mark that follows the
    // journal's (one killed before its commit; one that failed removes its
    // plan before another can take that mark). Any other mark committed: the
    // journal's own, or an older one that a build recording no wait kept,
    // its moves failed, before another restore committed.
    const bool committed =
        plan &&
        (plan->waiting || (journal_mark != 0 && plan->mark != next_import_mark(journal_mark)));
    if (!committed) {
      if (at_start) fs::remove(path, ec);
      continue;
    }
    // The files of a move that fails again (a name in `uploads` still taken
    // by a folder, a folder without rights) are the only copy of what the
    // committed rows name: they and their plan wait for a later start or
    // restore.
    std::vector<std::string> waiting;
    std::string first_failure;
    fs::create_directories(uploads, ec);
    bool moved = false;
    for (const auto& [staged, target] : plan->moves) {
      const fs::path from = backups / staged;
      std::error_code st;
      // Gone: moved before.
      if (!fs::exists(fs::symlink_status(from, st))) continue;
      std::error_code mv;
      if (plan->merge) {
        mv = util::rename_no_replace(from, uploads / target);
        // A merge never replaces a file: one there settles the move.
        if (mv == std::errc::file_exists) {
          fs::remove(from, st);
          continue;
        }
      } else {
        fs::rename(from, uploads / target, mv);
      }
      moved = moved || !mv;
      if (mv) {
        if (waiting.empty()) first_failure = target + ": " + mv.message();
        waiting.push_back(staged);
      }
    }
    // The plan goes only once the moves are on disk; a crash before then
    // repeats them, and a repeat finds nothing left to move.
    if (moved) (void)util::sync_path(uploads);
    if (waiting.empty()) {
      fs::remove(path, ec);
      continue;
    }
    const WaitingPhotos now{waiting.size(), first_failure};
    if (!plan->waiting || plan->waiting->files != now.files ||
        plan->waiting->reason != now.reason) {
      if (auto recorded = record_waiting(path, now); !recorded) {
        log::error("A restore's waiting attachments could not be recorded: " +
                   recorded.error().message());
      }
    }
    log::warn("A restore's " + std::to_string(now.files) +
              " attachments still cannot be moved into uploads (" + first_failure +
              "); they wait in backups until a start or the next restore moves them in");
    out.kept.insert(path.filename().string());
    out.kept.insert(waiting.begin(), waiting.end());
    if (out.waiting) {
      out.waiting->files += now.files;
    } else {
      out.waiting = now;
    }
  }
  return out;
}

std::vector<WaitingFile> waiting_files(const fs::path& backups) {
  std::vector<WaitingFile> out;
  for (const auto& path : plan_paths(backups)) {
    auto plan = read_import_plan(path);
    if (!plan || !plan->waiting) continue;
    for (const auto& [staged, target] : plan->moves) {
      std::error_code ec;
      if (fs::is_regular_file(backups / staged, ec)) {
        out.push_back({target, backups / staged, !plan->merge});
      }
    }
  }
  return out;
}

}  // namespace tavvik::backup::detail

namespace tavvik::backup {

std::optional<WaitingPhotos> waiting_photos(const std::filesystem::path& data_dir) {
  std::optional<WaitingPhotos> out;
  for (const auto& path : detail::plan_paths(data_dir / "backups")) {
    auto plan = detail::read_import_plan(path);
    if (!plan || !plan->waiting) continue;
    if (out) {
      out->files += plan->waiting->files;
    } else {
      out = plan->waiting;
    }
  }
  return out;
}

}  // namespace tavvik::backup
