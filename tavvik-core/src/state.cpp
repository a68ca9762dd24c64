#include "tavvik/state.h"

#include "tavvik/backup/archive.h"
#include "tavvik/db/helpers.h"

namespace tavvik {

Result<AppState> init_state(const AppConfig& config) {
  auto pool = TRY(db::init_pool(config.data_dir, backup::recover_at_start));
  AppState state;
  state.db = std::move(pool);
  state.data_dir = config.data_dir;
  state.is_mobile = config.is_mobile;
  state.session_token = config.session_token;
  state.web_dist_dir = config.web_dist_dir;
  state.lan_sync = std::make_shared<LanSyncSlot>();
  state.background = std::make_shared<util::BackgroundQueue>();
  return state;
}

}  // namespace tavvik
