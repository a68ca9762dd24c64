#pragma once
// The built front end's files, served by the API server beside its routes.

#include <filesystem>
#include <optional>
#include <string_view>

#include "tavvik/http/reply.h"

namespace tavvik::http {

// A file of the built front end in `dir`, or its index.html for app paths
// (answered 404 when `fallback_not_found`); nullopt when there is no
// index.html to fall back on.
std::optional<Reply> static_reply(const std::filesystem::path& dir, std::string_view raw_path,
                                  bool fallback_not_found);

}  // namespace tavvik::http
