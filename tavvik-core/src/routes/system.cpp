#include "routes/system.h"

#include <charconv>
#include <chrono>
#include <cstdlib>

#include "tavvik/auth.h"
#include "tavvik/db/helpers.h"
#include "tavvik/util/text.h"

#include "http/fetch.h"
#include "repo/settings.h"

namespace tavvik::routes::system {
namespace {

constexpr std::string_view kHiddenSettingKey = "sync_auth_token";
constexpr std::string_view kWritableSettingKeys[] = {"locale", "timezone", "base_currency",
                                                     "backup_reminder_days"};

// ---- update check ----

struct Manifest {
  std::string latest_version;
  std::optional<std::string> download_url;
  std::optional<std::string> release_notes;
  std::optional<std::string> published_at;
};

json::OJson update_reply(const Manifest* manifest) {
  json::OJson out;
  out["current_version"] = kAppVersion;
  if (!manifest) {
    out["latest_version"] = nullptr;
    out["has_update"] = false;
    out["download_url"] = kDefaultDownloadUrl;
    out["release_notes"] = nullptr;
    out["published_at"] = nullptr;
    out["checked"] = false;
    return out;
  }
  auto latest = parse_semver_tuple(manifest->latest_version);
  auto current = parse_semver_tuple(kAppVersion);
  const bool has_update = latest && current && *latest > *current;
  const bool own_download = manifest->download_url && !util::is_blank(*manifest->download_url);
  const auto opt = [](const auto& v) { return json::nullable(v); };
  out["latest_version"] = manifest->latest_version;
  out["has_update"] = has_update;
  out["download_url"] =
      own_download ? json::OJson(*manifest->download_url) : json::OJson(kDefaultDownloadUrl);
  out["release_notes"] = opt(manifest->release_notes);
  out["published_at"] = opt(manifest->published_at);
  out["checked"] = true;
  return out;
}

// Reads the manifest body: an object with a string `latest_version` and
// optional string-or-null members; a key given twice makes it unreadable.
std::optional<Manifest> read_manifest(std::string_view body) {
  auto parsed = json::parse_strict(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Json& obj = *parsed;
  auto latest = obj.find("latest_version");
  if (latest == obj.end() || !latest->is_string()) return std::nullopt;
  Manifest m;
  m.latest_version = latest->get<std::string>();
  bool readable = true;
  auto optional_text = [&](const char* key) -> std::optional<std::string> {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) {
      readable = false;
      return std::nullopt;
    }
    return it->get<std::string>();
  };
  m.download_url = optional_text("download_url");
  m.release_notes = optional_text("release_notes");
  m.published_at = optional_text("published_at");
  if (!readable) return std::nullopt;
  return m;
}

// The manifest address: the environment variable unless unset, not UTF-8 or blank.
std::string manifest_url() {
  const char* env = std::getenv(kUpdateCheckUrlEnv);
  if (env) {
    std::string_view value(env);
    if (util::is_valid_utf8(value) && !util::is_blank(value)) return std::string(value);
  }
  return std::string(kDefaultManifestUrl);
}

// The manifest body, or nullopt for any failure, a non-2xx status, more than
// the cap, or no complete answer within the deadline (connect, name lookup and
// a trickling body included).
std::optional<std::string> fetch_manifest(const std::string& url) {
  http::FetchRequest req;
  req.url = url;
  req.deadline = std::chrono::seconds(kUpdateCheckTimeoutSeconds);
  req.max_bytes = kManifestMaxBytes;
  req.headers = {{"User-Agent", "Fernwhist/" + std::string(kAppVersion)}};
  req.accept_status = [](int status) { return status >= 200 && status <= 299; };
  auto reply = http::fetch_get(req);
  if (!reply) return std::nullopt;
  return std::move(reply->body);
}

bool presents_session_token(const AppState& state, const http::RequestContext& ctx) {
  if (!state.session_token) return true;
  auto presented =
      auth::extract_bearer_or_query_token(ctx.header("Authorization"), ctx.request().target);
  return presented && auth::tokens_equal(*presented, *state.session_token);
}

std::optional<std::uint64_t> parse_version_piece(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t n = 0;
  auto [p, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
  if (ec != std::errc() || p != piece.data() + piece.size()) return std::nullopt;
  return n;
}

}  // namespace

std::optional<VersionTriple> parse_semver_tuple(std::string_view text) {
  const std::string trimmed = util::trim_ws(text);
  std::string_view rest = trimmed;
  while (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V')) rest.remove_prefix(1);
  rest = rest.substr(0, rest.find('-'));
  std::array<std::string_view, 3> pieces = {std::string_view(), "0", "0"};
  for (std::size_t i = 0; i < 3; ++i) {
    auto dot = rest.find('.');
    pieces[i] = rest.substr(0, dot);
    if (dot == std::string_view::npos) break;
    rest = rest.substr(dot + 1);
  }
  VersionTriple out{};
  for (std::size_t i = 0; i < 3; ++i) {
    auto n = parse_version_piece(pieces[i]);
    if (!n) return std::nullopt;
    out[i] = *n;
  }
  return out;
}

UpdateSettingsRequest UpdateSettingsRequest::from_json(json::Reader& r) {
  UpdateSettingsRequest req;
  const json::Json* settings = r.raw("settings");
  if (!settings) {
    r.fail("missing field `settings`");
    return req;
  }
  if (!settings->is_object()) {
    r.fail("settings: invalid type: " + json::describe(*settings) + ", expected a map");
    return req;
  }
  for (const auto& [key, value] : settings->items()) {
    if (!value.is_string()) {
      r.fail("settings." + key + ": invalid type: " + json::describe(value) +
             ", expected a string");
      return req;
    }
    req.settings.emplace_back(key, value.get<std::string>());
  }
  return req;
}

// GET /system/info (open without a token).
// Reply: app_name, version, api_version, runtime_mode ("desktop" | "mobile"),
// data_dir (null unless the request presents the session token). No errors.
Result<http::Reply> get_system_info(const AppState& state, http::Raw raw) {
  // Written straight out: the reply is asked for often and never changes shape.
  std::string out;
  out.reserve(160);
  const auto member = [&](std::string_view key, std::string_view value) {
    out += out.empty() ? "{\"" : ",\"";
    out += key;
    out += "\":";
    json::append_string(out, value);
  };
  member("app_name", kAppName);
  member("version", kAppVersion);
  member("api_version", kApiVersion);
  member("runtime_mode", state.is_mobile ? "mobile" : "desktop");
  // The path is open, so the folder is shown only to a caller holding the token.
  if (presents_session_token(state, *raw.ctx)) {
    member("data_dir", state.data_dir.string());  // invalid UTF-8 is replaced on output
  } else {
    out += ",\"data_dir\":null";
  }
  out += '}';
  return http::Reply::bytes("application/json", std::move(out));
}

// GET /system/update-check: fetches the version manifest (FERNWHIST_UPDATE_CHECK_URL,
// else the built-in address) within 4 s and 1 MiB.
// Reply: current_version, latest_version, has_update, download_url,
// release_notes, published_at, checked. Never fails: any problem gives the
// unchecked default reply.
Result<http::Reply> check_app_update(const AppState&) {
  auto body = fetch_manifest(manifest_url());
  std::optional<Manifest> manifest;
  if (body) manifest = read_manifest(*body);
  return http::Reply::ok(update_reply(manifest ? &*manifest : nullptr));
}

// GET /settings. Reply: one string member per stored key, sync_auth_token
// left out. Errors: Database.
Result<http::Reply> get_settings(const AppState& state) {
  auto conn = TRY(state.db->acquire());
  const auto settings = TRY(repo::settings::list_except(conn, kHiddenSettingKey));
  json::OJson out = json::OJson::object();
  for (const auto& [key, value] : settings) out[key] = value;
  return http::Reply::ok(out);
}

// PATCH /settings, body {"settings": {key: text}}. Stores locale, timezone,
// base_currency and backup_reminder_days verbatim, one statement each; other
// keys are ignored. Reply: updated_at. Errors: Database (keys before it stay written).
Result<http::Reply> patch_settings(const AppState& state, http::Body<UpdateSettingsRequest> body) {
  for (const auto& [key, value] : body.value.settings) {
    bool writable = false;
    for (auto k : kWritableSettingKeys) writable = writable || key == k;
    if (writable) TRY_VOID(db::set_setting(*state.db, key, value));
  }
  json::OJson out;
  out["updated_at"] = db::now_iso_utc();
  return http::Reply::ok(out);
}

}  // namespace tavvik::routes::system
