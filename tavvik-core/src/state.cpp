#include "tavvik/state.h"

#include <string>
#include <system_error>

#include "tavvik/backup/archive.h"
#include "tavvik/db/helpers.h"

#include "util/files.h"

namespace tavvik {

// One server per data folder: the lock comes before anything in the folder
// is touched (the clean-up of a stopped server's temporary files, the pool),
// so a second start on a folder in use removes and changes nothing.
Result<std::shared_ptr<util::FolderLock>> lock_data_folder(const std::filesystem::path& data_dir) {
  auto lock = util::FolderLock::take(data_dir);
  if (lock) return std::shared_ptr<util::FolderLock>(std::move(*lock));
  if (lock.error() == std::errc::resource_unavailable_try_again) {
    return std::unexpected(AppError::internal(kDataFolderInUse + data_dir.string()));
  }
  std::error_code exists_ec;
  if (!std::filesystem::is_directory(data_dir, exists_ec)) {
    return std::unexpected(AppError::internal("無法建立資料目錄: " + lock.error().message()));
  }
  return std::unexpected(AppError::internal("無法鎖定資料目錄: " + lock.error().message()));
}

bool data_folder_in_use(const AppError& error) {
  return error.kind() == AppError::Kind::Internal && error.message().starts_with(kDataFolderInUse);
}

Result<AppState> init_state(const AppConfig& config) {
  auto lock = config.folder_lock ? config.folder_lock : TRY(lock_data_folder(config.data_dir));
  auto pool = TRY(db::init_pool(config.data_dir, backup::recover_at_start));
  AppState state;
  state.db = std::move(pool);
  state.data_dir = config.data_dir;
  state.is_mobile = config.is_mobile;
  state.session_token = config.session_token;
  state.web_dist_dir = config.web_dist_dir;
  state.lan_sync = std::make_shared<LanSyncSlot>();
  state.background = std::make_shared<util::BackgroundQueue>();
  state.folder_lock = std::move(lock);
  return state;
}

}  // namespace tavvik
