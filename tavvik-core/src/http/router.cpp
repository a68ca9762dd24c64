/*
 * Matches a method and path against routes grouped by path shape. The constructor splits each
 * route path into segments, stores a "{…}" segment as an empty string, and gathers routes of
 * identical shape into one Pattern. Each Pattern holds pointers into routes_. match() picks the
 * best matching pattern and collects the raw text of its parameter segments in order. It then
 * picks the route for the method, with HEAD served by GET. When no route takes the method, the
 * Match comes back with no route and an Allow list.
 */
#include "tavvik/http/router.h"

#include <algorithm>
#include <string>

namespace tavvik::http {
namespace {

std::vector<std::string_view> split_segments(std::string_view path) {
  std::vector<std::string_view> out;
  // Only one leading slash is dropped. "/a/b/" gives a, b and an empty last segment, and "/" or ""
  // gives one empty segment.
  if (path.starts_with('/')) path.remove_prefix(1);
  while (true) {
    auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path = path.substr(slash + 1);
  }
  return out;
}

bool is_param(std::string_view segment) {
  // Even "{}" counts as a parameter.
  return segment.size() >= 2 && segment.front() == '{' && segment.back() == '}';
}

}  // namespace

const char* method_name(Method m) {
  switch (m) {
    case Method::Get:
      return "GET";
    case Method::Post:
      return "POST";
    case Method::Put:
      return "PUT";
    case Method::Patch:
      return "PATCH";
    case Method::Delete:
      return "DELETE";
  }
  // Reached only for a value outside the listed enumerators.
  return "GET";
}

Router::Router(std::vector<Route> routes) : routes_(std::move(routes)) {
  for (const auto& route : routes_) {
    std::vector<std::string> segments;
    for (auto s : split_segments(route.path))
      segments.emplace_back(is_param(s) ? "" : std::string(s));
    auto it = std::find_if(patterns_.begin(), patterns_.end(),
                           [&](const Pattern& p) { return p.segments == segments; });
    if (it == patterns_.end()) {
      patterns_.push_back(Pattern{segments, {}});
      it = std::prev(patterns_.end());
    }
    // These pointers stay valid because routes_ is not changed after construction.
    it->routes.push_back(&route);
  }
}

std::optional<Router::Match> Router::match(std::string_view method, std::string_view path) const {
  const auto segments = split_segments(path);
  const Pattern* best = nullptr;
  for (const auto& p : patterns_) {
    if (p.segments.size() != segments.size()) continue;
    bool ok = true;
    for (std::size_t i = 0; i < segments.size() && ok; ++i) {
      if (p.segments[i].empty()) {
        // A parameter never matches an empty segment, so "/notes/" does not match "/notes/{id}".
        ok = !segments[i].empty();
      } else {
        ok = p.segments[i] == segments[i];
      }
    }
    if (!ok) continue;
    if (!best) {
      best = &p;
      continue;
    }
    // A literal segment beats a parameter at the first place they differ.
    for (std::size_t i = 0; i < segments.size(); ++i) {
      bool lit_p = !p.segments[i].empty();
      bool lit_b = !best->segments[i].empty();
      if (lit_p != lit_b) {
        if (lit_p) best = &p;
        break;
      }
    }
  }
  if (!best) return std::nullopt;

  Match m;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (best->segments[i].empty()) m.raw_params.emplace_back(segments[i]);
  }
  const std::string_view effective = method == "HEAD" ? std::string_view("GET") : method;
  for (const Route* r : best->routes) {
    // If two routes share a method and shape, the later one wins.
    if (effective == method_name(r->method)) m.route = r;
  }
  // Only a refused method answers with the list.
  if (m.route) return m;
  for (const Route* r : best->routes) {
    if (!m.allow.empty()) m.allow += ",";
    m.allow += method_name(r->method);
    // Example: GET and POST routes give "GET,HEAD,POST".
    if (r->method == Method::Get) m.allow += ",HEAD";
  }
  return m;
}

}  // namespace tavvik::http
