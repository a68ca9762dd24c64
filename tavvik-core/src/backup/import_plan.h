#pragma once
// The file half of an import, made recoverable. Before the rows commit, the
// staged attachments and the list of moves they need are synced to disk in a
// plan; the commit itself stamps the journal with the plan's mark (its
// user_version). A start after a crash finishes the moves of the plan whose
// mark the journal carries and drops the plan of an import that never
// committed (it carries the mark that follows the journal's) with its staged
// files, so rows never name attachments that the import left outside
// `uploads`.
// Moves that fail after the commit are recorded in the plan itself, synced,
// as waiting: such a plan is finished by every later start and by the next
// restore, whatever the journal's mark then, and dropped by none.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavvik/backup/archive.h"
#include "tavvik/error.h"

namespace tavvik::backup::detail {

struct ImportPlan {
  // The journal's user_version once the import's rows have committed.
  std::int64_t mark = 0;
  // A merge never replaces a file that exists.
  bool merge = false;
  // Staged file name in `backups`, then the target name in `uploads`.
  std::vector<std::pair<std::string, std::string>> moves;
  // Recorded once its rows committed and some moves failed.
  std::optional<WaitingPhotos> waiting;
};

// The mark that follows `current`; never 0, the mark of a journal that no
// import has stamped.
std::int64_t next_import_mark(std::int64_t current);

// Writes the plan and syncs it and its folder: the plan and the names of the
// staged files beside it are then on disk (their bytes are the caller's to
// sync).
Result<void> write_import_plan(const std::filesystem::path& path, const ImportPlan& plan);

// The same, with the moves handed to `add` one by one by `list_moves`, so
// that a long list is never held twice.
using MoveSink = std::function<void(std::string_view staged, std::string_view target)>;
Result<void> write_import_plan(const std::filesystem::path& path, std::int64_t mark, bool merge,
                               const std::function<void(const MoveSink& add)>& list_moves);

// The plan written at `path`; nothing when it is unreadable or cut short.
std::optional<ImportPlan> read_import_plan(const std::filesystem::path& path);

// Records in the plan at `path`, synced, that its rows committed and that
// `waiting.files` of its moves failed, for `waiting.reason`.
Result<void> record_waiting(const std::filesystem::path& path, const WaitingPhotos& waiting);

// Finishes, oldest first, the moves of the plans in `backups` whose rows
// committed: those recorded as waiting, the one whose mark is `journal_mark`
// (a crash came between its commit and its moves) and any of an older mark
// (kept unrecorded by an earlier build when its moves failed). A plan
// whose moves are all done goes; one whose moves fail again stays,
// recorded as waiting. At start (`at_start`) every other plan goes as well,
// leaving its staged files to the leftover clean-up; later the others are
// an import's own and stay.
struct FinishedMoves {
  // The plans that stay and the staged files they still have to move: the
  // names in `backups` the clean-up spares.
  std::set<std::string> kept;
  // What still waits.
  std::optional<WaitingPhotos> waiting;
};
FinishedMoves finish_waiting_moves(const std::filesystem::path& backups,
                                   const std::filesystem::path& uploads, std::int64_t journal_mark,
                                   bool at_start);

// A staged file that a plan recorded as waiting has still to move.
struct WaitingFile {
  std::string target;
  std::filesystem::path staged;
  // An overwrite's move replaces a file of the name; a merge's does not.
  bool replaces = false;
};
// The staged files of the plans recorded as waiting that are still in
// `backups`, in the order their moves would run.
std::vector<WaitingFile> waiting_files(const std::filesystem::path& backups);

// Tests: while `stop` answers true, an import stops right after its commit,
// as a killed server would, and leaves its files for the next start.
void set_stop_after_commit_for_tests(std::function<bool()> stop);

// Tests: called with the name of each step an import reaches: "staging"
// (the staging of the attachments begins), "unpacking" (the archive's
// database is about to be written to disk), "staging awaited" (the import
// waits for it, before the write lock) and "locked" (the copy holds the
// write lock); a hook may block to hold the import there.
void set_import_step_hook_for_tests(std::function<void(std::string_view step)> hook);

// Tests: the most staged files an import syncs one by one before it syncs
// the whole file system instead; nothing: the default.
void set_sync_each_max_for_tests(std::optional<std::size_t> files);

}  // namespace tavvik::backup::detail
