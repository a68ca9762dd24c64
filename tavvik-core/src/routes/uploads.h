#pragma once
// File uploads into the data directory's `uploads` folder and serving them back.

#include <optional>
#include <string>
#include <string_view>

#include <cstddef>

#include "tavvik/error.h"
#include "tavvik/http/reply.h"
#include "tavvik/http/request.h"
#include "tavvik/state.h"

namespace tavvik::routes::uploads {

inline constexpr std::size_t kMaxUploadBytes = 15 * 1024 * 1024;

// The lower-cased extension of an uploaded file name when it is one we keep
// (jpg, jpeg, png, webp, gif, pdf); nullopt otherwise.
std::optional<std::string> upload_extension(std::string_view filename);

Result<http::Reply> upload_file(const AppState& state, http::Multipart multipart);
Result<http::Reply> serve_file(const AppState& state, http::Path filename);

}  // namespace tavvik::routes::uploads
