#pragma once
// System information, the update check and the settings endpoints.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavvik/error.h"
#include "tavvik/http/reply.h"
#include "tavvik/http/request.h"
#include "tavvik/json/json.h"
#include "tavvik/state.h"

namespace tavvik::routes::system {

inline constexpr std::string_view kAppName = "Fernwhist";
inline constexpr std::string_view kAppVersion = "1.0.0";
inline constexpr std::string_view kApiVersion = "v1";
inline constexpr const char* kUpdateCheckUrlEnv = "FERNWHIST_UPDATE_CHECK_URL";
inline constexpr std::string_view kDefaultManifestUrl =
    "https://fernwhist.app/releases/latest.json";
inline constexpr std::string_view kDefaultDownloadUrl = "https://fernwhist.app/download";
// The manifest is small; anything larger or slower counts as no answer.
inline constexpr std::size_t kManifestMaxBytes = 1024 * 1024;
inline constexpr int kUpdateCheckTimeoutSeconds = 4;

using VersionTriple = std::array<std::uint64_t, 3>;

// "v1.2.3", "1.2", " V1.4.0-beta.2 " -> (major, minor, patch); nullopt when a
// piece is empty, not decimal or too large.
std::optional<VersionTriple> parse_semver_tuple(std::string_view text);

// The PATCH body: `settings` must be an object whose values are all strings.
struct UpdateSettingsRequest {
  std::vector<std::pair<std::string, std::string>> settings;
  static UpdateSettingsRequest from_json(json::Reader& r);
};

Result<http::Reply> get_system_info(const AppState& state, http::Raw raw);
Result<http::Reply> check_app_update(const AppState& state);
Result<http::Reply> get_settings(const AppState& state);
Result<http::Reply> patch_settings(const AppState& state, http::Body<UpdateSettingsRequest> body);

}  // namespace tavvik::routes::system
