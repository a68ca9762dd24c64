#pragma once
// What a handler answers: status, content type, body or a file to stream.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavvik/json/json.h"

namespace tavvik::http {

struct Reply {
  int status = 200;
  std::string content_type;  // empty: no Content-Type (no body)
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, the body is streamed from this file instead of `body`.
  std::optional<std::filesystem::path> file;
  bool remove_file_after = false;

  static Reply json(int status, const json::OJson& value) {
    Reply r;
    r.status = status;
    r.content_type = "application/json";
    r.body = json::dump(value);
    return r;
  }
  static Reply ok(const json::OJson& value) { return json(200, value); }
  static Reply created(const json::OJson& value) { return json(201, value); }
  static Reply no_content() {
    Reply r;
    r.status = 204;
    return r;
  }
  static Reply text(int status, std::string body) {
    Reply r;
    r.status = status;
    r.content_type = "text/plain; charset=utf-8";
    r.body = std::move(body);
    return r;
  }
  static Reply bytes(std::string content_type, std::string body) {
    Reply r;
    r.content_type = std::move(content_type);
    r.body = std::move(body);
    return r;
  }
  Reply& header(std::string name, std::string value) & {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  // On a reply just built (`Reply::bytes(...).header(...)`), the result is
  // moved on, not copied: bodies run to megabytes.
  Reply&& header(std::string name, std::string value) && {
    headers.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
  }
};

}  // namespace tavvik::http
