#pragma once
// One structured logger: one line per event, levels error, warn, info, debug.

#include <string>
#include <string_view>

namespace tavvik::log {

enum class Level { Error = 0, Warn = 1, Info = 2, Debug = 3 };

// Reads the level from TAVVIK_LOG ("error", "warn", "info", "debug"); anything
// else means info. `to_stderr` keeps standard output free for a tool's own output.
void init_from_env(bool to_stderr);
void set_level(Level level);
bool enabled(Level level);

void write(Level level, std::string_view message);
inline void error(std::string_view m) { write(Level::Error, m); }
inline void warn(std::string_view m) { write(Level::Warn, m); }
inline void info(std::string_view m) { write(Level::Info, m); }
inline void debug(std::string_view m) { write(Level::Debug, m); }

// A request target with every `token` query value replaced by "***".
std::string redact_target(std::string_view target);

}  // namespace tavvik::log
