#pragma once
// Full-backup export and import.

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

Result<http::Reply> get_export_backup(const AppState& state);
Result<http::Reply> post_import_backup(const AppState& state, http::Query<ImportQuery> query,
                                       http::Multipart form);

}  // namespace tavvik::routes::backup
