#include "tavvik/state.h"

#include <chrono>
#include <string>

#include "tavvik/backup/archive.h"
#include "tavvik/backup/upload_sweep.h"
#include "tavvik/db/helpers.h"
#include "tavvik/log.h"

namespace tavvik {

Result<AppState> init_state(const AppConfig& config) {
  auto pool = TRY(db::init_pool(config.data_dir, backup::recover_at_start));
  // Before the first request: no write can name a file while the rows are read. A day's age leaves
  // alone what a form still open elsewhere may yet save.
  if (auto swept = backup::sweep_unreferenced_uploads(*pool, config.data_dir / "uploads",
                                                      std::chrono::hours(24));
      !swept) {
    log::warn("Unreferenced uploads not swept: " + swept.error().message());
  } else if (*swept > 0) {
    log::info("Removed " + std::to_string(*swept) + " uploaded files no entry names");
  }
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
