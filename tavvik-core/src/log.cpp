/*
 * Writes leveled log lines to stdout or stderr and masks query tokens in request targets. The
 * level threshold and the stream choice are atomics set by init_from_env or set_level. write
 * checks enabled, builds the whole line (timestamp, five-character level name, message with line
 * breaks flattened) outside the lock, then takes the mutex only to write and flush, so lines from
 * different threads never interleave. redact_target does not use this state.
 */
#include "tavvik/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "tavvik/util/dates.h"

namespace tavvik::log {
namespace {

// Held as an int so it fits a plain atomic; enabled lets a level through when its integer value is
// at or below this one.
std::atomic<int> g_level{static_cast<int>(Level::Info)};
std::atomic<bool> g_stderr{false};
std::mutex g_write_mutex;

const char* level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      // Names are padded to five characters so messages start in the same column.
      return " WARN";
    case Level::Info:
      return " INFO";
    case Level::Debug:
      return "DEBUG";
  }
  // Reached only for a value outside the enum.
  return " INFO";
}

std::string timestamp() {
  using namespace std::chrono;
  return util::format_iso_utc_ms(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace

void init_from_env(bool to_stderr) {
  g_stderr = to_stderr;
  Level level = Level::Info;
  // Matching is exact and case-sensitive; an unset or unrecognised value leaves Info, and "trace"
  // is treated as Debug.
  if (const char* v = std::getenv("TAVVIK_LOG")) {
    std::string s(v);
    if (s == "error")
      level = Level::Error;
    else if (s == "warn")
      level = Level::Warn;
    else if (s == "debug" || s == "trace")
      level = Level::Debug;
  }
  set_level(level);
}

void set_level(Level level) { g_level = static_cast<int>(level); }

bool enabled(Level level) { return static_cast<int>(level) <= g_level.load(); }

void write(Level level, std::string_view message) {
  if (!enabled(level)) return;
  std::string line = timestamp();
  line += ' ';
  line += level_name(level);
  line += ' ';
  // Turning CR and LF into spaces keeps one call to exactly one output line.
  for (char c : message) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  std::lock_guard lock(g_write_mutex);
  std::FILE* out = g_stderr ? stderr : stdout;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

std::string redact_target(std::string_view target) {
  auto q = target.find('?');
  // A target with no '?' is returned unchanged.
  if (q == std::string_view::npos) return std::string(target);
  std::string out(target.substr(0, q + 1));
  std::string_view query = target.substr(q + 1);
  bool first = true;
  while (true) {
    auto amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    if (!first) out += '&';
    first = false;
    // Only a piece that starts exactly with "token=" is masked, and pieces keep their order, empty
    // ones included: "/a?x=1&token=abc&y" becomes "/a?x=1&token=***&y".
    if (piece.substr(0, 6) == "token=") {
      out += "token=***";
    } else {
      out += piece;
    }
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  return out;
}

}  // namespace tavvik::log
