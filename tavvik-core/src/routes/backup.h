#pragma once
// Full-backup export and import.

#include <cstdint>
#include <optional>
#include <string>

#include <cstddef>

#include "tavvik/error.h"
#include "tavvik/http/reply.h"
#include "tavvik/http/request.h"
#include "tavvik/state.h"

namespace tavvik::routes::backup {

// A journal's own export, however large, must fit through the import.
inline constexpr std::size_t kImportBodyLimit = std::size_t{4} * 1024 * 1024 * 1024;

struct ImportQuery {
  std::optional<std::string> mode;
  static ImportQuery from_query(http::QueryReader& r) { return {r.opt_string("mode")}; }
};

// The reminder's configuration: `reminder_days` required; a missing or null
// `disclaimer_accepted` counts as false.
struct ReminderConfigRequest {
  std::int64_t reminder_days = 0;
  bool disclaimer_accepted = false;
  static ReminderConfigRequest from_json(json::Reader& r);
};

Result<http::Reply> get_export_backup(const AppState& state);
Result<http::Reply> post_import_backup(const AppState& state, http::Query<ImportQuery> query,
                                       http::Multipart form);
Result<http::Reply> get_backup_reminder_status(const AppState& state);
Result<http::Reply> post_backup_reminder_config(const AppState& state,
                                                http::Body<ReminderConfigRequest> body);

}  // namespace tavvik::routes::backup
