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
};

struct AppConfig {
  std::filesystem::path data_dir;
  std::optional<std::string> session_token;
  std::optional<std::filesystem::path> web_dist_dir;
  bool is_mobile = false;
};

Result<AppState> init_state(const AppConfig& config);

}  // namespace tavvik
