/*
 * Finds the file of the built front end that a request path names under `dir`, or index.html when
 * it names none, and builds a reply that serves it. static_reply decodes the path and refuses it
 * when it could leave `dir`, then looks for a regular file; mime_for picks the content type from
 * the file's extension.
 */
#include "http/static_files.h"

#include <string>
#include <utility>

#include "tavvik/util/text.h"

namespace tavvik::http {
namespace {

// Case-insensitive lookup by extension without its dot; anything unlisted, the empty extension
// included, is served as octet-stream.
const char* mime_for(std::string_view ext) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},
      {"gif", "image/gif"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"txt", "text/plain; charset=utf-8"},
      {"map", "application/json"},
      {"pdf", "application/pdf"},
      {"wasm", "application/wasm"}};
  std::string lower = util::to_lower_ascii(ext);
  for (const auto& [e, t] : kTypes) {
    if (lower == e) return t;
  }
  return "application/octet-stream";
}

}  // namespace

std::optional<Reply> static_reply(const std::filesystem::path& dir, std::string_view raw_path,
                                  bool fallback_not_found) {
  namespace fs = std::filesystem;
  std::string rel = util::percent_decode(raw_path, false);
  while (rel.starts_with('/')) rel.erase(0, 1);
  bool safe = rel.find('\0') == std::string::npos && rel.find('\\') == std::string::npos;
  // Checks each segment between slashes: "a/../b" meets ".." and is refused, and a refused path is
  // never looked up, so it falls back to index.html.
  for (std::string_view rest = rel; safe && !rest.empty();) {
    auto slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    if (seg == "..") safe = false;
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  fs::path file = dir / "index.html";
  std::error_code ec;
  // An empty path is the root, whose file is index.html itself, so it counts as found.
  bool found = rel.empty();
  if (safe && !rel.empty()) {
    fs::path candidate = dir / rel;
    if (fs::is_regular_file(candidate, ec)) {
      file = candidate;
      found = true;
    }
  }
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  Reply r;
  // Only an app path that fell back, with fallback_not_found set, is answered 404.
  r.status = found || !fallback_not_found ? 200 : 404;
  r.content_type =
      mime_for(file.extension().string().empty() ? "" : file.extension().string().substr(1));
  r.file = file;
  // Hashed assets can be cached; the page itself must always be fresh.
  if (file.filename() == "index.html") r.header("Cache-Control", "no-cache");
  return r;
}

}  // namespace tavvik::http
