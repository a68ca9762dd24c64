/*
 * Reads request heads before a worker takes them, decides how their bodies are framed, sizes the
 * waiting rooms and counts the places they hold. body_received joins parse_head and framing_of;
 * the room functions keep one count shared by every room, moved in step with db's long write
 * waiters.
 */
#include "http/write_gate.h"

#include <algorithm>
#include <charconv>
#include <string>

#include <httplib.h>
#include <sys/resource.h>

#include "tavvik/util/text.h"

#include "db/raw.h"

namespace tavvik::http {
namespace {

std::string_view trim_blanks(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

}  // namespace

Framing framing_of(const httplib::Request& req) {
  Framing f;
  const std::size_t lengths = req.get_header_value_count("Content-Length");
  const bool coded = req.has_header("Transfer-Encoding");
  // Two Content-Length fields, or one beside Transfer-Encoding, leave the body's end ambiguous.
  if (lengths > 1 || (lengths == 1 && coded)) {
    f.malformed = true;
  } else if (coded) {
    f.chunked = true;
    // Any coding but a lone "chunked", such as "gzip, chunked", is malformed, though it stays
    // marked chunked.
    f.malformed = util::to_lower_ascii(req.get_header_value("Transfer-Encoding")) != "chunked";
  } else if (lengths == 1) {
    const std::string v = req.get_header_value("Content-Length");
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), f.length);
    // "12abc" stops the parse at 'a', short of the end, and is malformed.
    f.malformed = v.empty() || ec != std::errc() || p != v.data() + v.size();
  }
  return f;
}

bool parse_head(std::string_view head, httplib::Request& out) {
  auto line_end = head.find("\r\n");
  if (line_end == std::string_view::npos) return false;
  const std::string_view line = head.substr(0, line_end);
  const auto sp1 = line.find(' ');
  const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp1 == 0 || sp2 == std::string_view::npos || sp2 == sp1 + 1) return false;
  out.method = std::string(line.substr(0, sp1));
  out.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  out.version = std::string(line.substr(sp2 + 1));
  out.path = out.target.substr(0, out.target.find('?'));
  head.remove_prefix(line_end + 2);
  while (true) {
    line_end = head.find("\r\n");
    if (line_end == std::string_view::npos || line_end == 0) break;
    const std::string_view field = head.substr(0, line_end);
    head.remove_prefix(line_end + 2);
    const auto colon = field.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    out.headers.emplace(std::string(field.substr(0, colon)),
                        std::string(trim_blanks(field.substr(colon + 1))));
  }
  return true;
}

std::uint64_t descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  return limit.rlim_cur;
}

std::size_t room_bound(std::uint64_t descriptor_limit) {
  constexpr std::uint64_t kKept = 512;
  // A limit of 1024 keeps 512 and bounds at 512; one of 600 keeps 300; one of 65536 bounds at
  // 65024.
  return static_cast<std::size_t>(descriptor_limit - std::min(kKept, descriptor_limit / 2));
}

std::size_t released_at_once(int workers) {
  return static_cast<std::size_t>(std::max(1, workers / 16));
}

bool body_received(std::string_view head, std::size_t after_head) {
  httplib::Request req;
  if (!parse_head(head, req)) return false;
  const Framing f = framing_of(req);
  // A chunked body's end cannot be told from a byte count, so it never counts as received; a head
  // with no body has length 0 and always does.
  return !f.malformed && !f.chunked && after_head >= f.length;
}

namespace room {
namespace {
std::atomic<std::size_t> held{0};
}  // namespace

bool take_place(std::size_t bound) {
  std::size_t n = held.load();
  // On a lost race compare_exchange_weak reloads `n` and the bound is checked again, so concurrent
  // callers never push the count past it here.
  do {
    if (n >= bound) return false;
  } while (!held.compare_exchange_weak(n, n + 1));
  db::add_long_write_waiters(1);
  return true;
}

void take_place_past_bound() {
  held.fetch_add(1);
  db::add_long_write_waiters(1);
}

void leave_places(std::size_t n) {
  held.fetch_sub(n);
  db::add_long_write_waiters(-static_cast<int>(n));
}

}  // namespace room

}  // namespace tavvik::http
