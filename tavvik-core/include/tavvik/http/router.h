#pragma once
// The route table and the adaptor that runs extractors before a handler.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <cstddef>
#include <exception>

#include "tavvik/error.h"
#include "tavvik/http/reply.h"
#include "tavvik/http/request.h"
#include "tavvik/log.h"
#include "tavvik/state.h"

namespace tavvik::http {

enum class Method { Get, Post, Put, Patch, Delete };
const char* method_name(Method m);

using Failure = std::variant<AppError, Rejection>;
using Outcome = std::expected<Reply, Failure>;
// Any callable counts as taking a body; `handler` knows from its extractors.
struct Endpoint : std::function<Outcome(const AppState&, RequestContext&)> {
  using std::function<Outcome(const AppState&, RequestContext&)>::function;
  bool takes_body = true;
};

// The answer for a failed endpoint: the JSON envelope (logged when it is a
// server fault) or the plain-text rejection.
Reply failure_reply(const Failure& failure);

namespace detail {

template <typename... Args, std::size_t... I>
Outcome call_extracted(Result<Reply> (*fn)(const AppState&, Args...), const AppState& state,
                       RequestContext& ctx, std::index_sequence<I...>) {
  std::tuple<std::optional<std::decay_t<Args>>...> values;
  std::optional<Rejection> rejection;
  // Unused for handlers that take nothing but the state.
  [[maybe_unused]] auto extract_one = [&]<std::size_t N>() {
    using A = std::decay_t<std::tuple_element_t<N, std::tuple<Args...>>>;
    auto r = Extractor<A>::extract(ctx);
    if (!r) {
      rejection = std::move(r.error());
      return false;
    }
    std::get<N>(values).emplace(std::move(*r));
    return true;
  };
  // Left to right; the first rejection wins and the handler never runs.
  bool ok = (extract_one.template operator()<I>() && ...);
  if (!ok) return std::unexpected(Failure(std::move(*rejection)));
  Result<Reply> r = fn(state, std::move(*std::get<I>(values))...);
  if (!r) return std::unexpected(Failure(std::move(r.error())));
  return std::move(*r);
}

}  // namespace detail

template <typename T>
inline constexpr bool reads_body = false;
template <typename T>
inline constexpr bool reads_body<Body<T>> = true;
template <typename T>
inline constexpr bool reads_body<OptionalBody<T>> = true;
template <>
inline constexpr bool reads_body<Multipart> = true;
template <>
inline constexpr bool reads_body<Raw> = true;

// Wraps a plain handler `Result<Reply> f(const AppState&, Extracted...)`.
template <typename... Args>
Endpoint handler(Result<Reply> (*fn)(const AppState&, Args...)) {
  Endpoint e = [fn](const AppState& state, RequestContext& ctx) -> Outcome {
    try {
      return detail::call_extracted(fn, state, ctx, std::index_sequence_for<Args...>{});
    } catch (const std::exception& e) {
      return std::unexpected(
          Failure(AppError::internal(std::string("unexpected failure: ") + e.what())));
    } catch (...) {
      return std::unexpected(Failure(AppError::internal("unexpected failure")));
    }
  };
  e.takes_body = (reads_body<std::decay_t<Args>> || ...);
  return e;
}

// What a route other than a GET writes. A request to one that writes the
// journal, sent while an import or an exchange holds the journal's write
// lock, waits in the connection intake until that ends (holding no worker
// and no pooled connection); the rest go on at once.
enum class Writes { Journal, Elsewhere };

struct Route {
  Method method;
  std::string_view path;  // relative to /api/v1; "{id}" and "{filename}" are parameters
  Endpoint endpoint;
  std::size_t body_limit = kBodyLimit;
  Writes writes = Writes::Journal;
  // What the route reads: nothing for a GET or a handler without a body
  // extractor, so such a request announcing a body is refused unread.
  std::size_t body_cap() const {
    return method == Method::Get || !endpoint.takes_body ? 0 : body_limit;
  }
};

// The route table: every handler of the API, one row each.
std::vector<Route> api_routes();

class Router {
 public:
  explicit Router(std::vector<Route> routes);

  struct Match {
    const Route* route = nullptr;         // null with a matched path: 405
    std::vector<std::string> raw_params;  // not yet decoded
    std::string allow;                    // for 405
  };
  // nullopt: no path matched (404). `path` is relative to /api/v1 and raw.
  std::optional<Match> match(std::string_view method, std::string_view path) const;

 private:
  struct Pattern {
    std::vector<std::string> segments;  // "" marks a parameter
    std::vector<const Route*> routes;
  };
  std::vector<Route> routes_;
  std::vector<Pattern> patterns_;
};

}  // namespace tavvik::http
