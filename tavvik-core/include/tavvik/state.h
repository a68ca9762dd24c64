#pragma once
// The core state every handler works on, and how it is built.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tavvik/db/db.h"
#include "tavvik/error.h"
#include "tavvik/util/background.h"

namespace tavvik {

namespace sync {
struct ActiveLanSync;
}
namespace util {
class FolderLock;
}

// At most one running LAN session; never join a server thread while holding it.
struct LanSyncSlot {
  std::mutex mutex;
  std::shared_ptr<sync::ActiveLanSync> active;
};

struct AppState {
  db::PoolPtr db;
  std::filesystem::path data_dir;
  bool is_mobile = false;
  std::optional<std::string> session_token;
  std::optional<std::filesystem::path> web_dist_dir;
  std::shared_ptr<LanSyncSlot> lan_sync;
  // Work left over from replies; may be null (then it runs in place).
  std::shared_ptr<util::BackgroundQueue> background;
  // The data folder's lock, taken before anything in it was touched: held
  // while a copy of the state lives, or until a server task's stop().
  std::shared_ptr<util::FolderLock> folder_lock;
};

struct AppConfig {
  std::filesystem::path data_dir;
  std::optional<std::string> session_token;
  std::optional<std::filesystem::path> web_dist_dir;
  bool is_mobile = false;
  // The data folder's lock, when the caller took it already
  // (lock_data_folder); init_state takes it otherwise.
  std::shared_ptr<util::FolderLock> folder_lock;
};

// Locks the data folder (one server per folder), then opens it: finishes or
// clears what a stopped server left (its temporary files; no upload is ever
// removed), migrates the journal and seeds the defaults. Internal
// kDataFolderInUse, with the folder, when another server holds the folder:
// nothing in it has been touched then.
Result<AppState> init_state(const AppConfig& config);

// Only the lock of init_state's first step, for a caller that must know
// whether the folder is its own before it touches anything there itself
// (the desktop host's list of saves, its web profile). Creates the folder
// when missing and touches nothing else in it.
Result<std::shared_ptr<util::FolderLock>> lock_data_folder(const std::filesystem::path& data_dir);

// The refusal of a start whose data folder another server (a desktop window
// or tavvik-server, in this process or another) holds; the folder follows.
inline constexpr const char* kDataFolderInUse =
    "資料目錄正由另一個 Fernwhist 視窗或 tavvik-server 使用中，"
    "同一個資料目錄一次只能由一個程式開啟；本次啟動未變更任何檔案: ";
// Whether a failed start was refused for that.
bool data_folder_in_use(const AppError& error);

}  // namespace tavvik
