#include "http/write_gate.h"

#include <string>

#include <httplib.h>

namespace tavvik::http {
namespace {

std::string_view trim_blanks(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

}  // namespace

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

}  // namespace tavvik::http
