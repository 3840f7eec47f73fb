// Log lines with a level and a target (the module path of the code that writes them, such as
// "tavrin::services::config_service"). Lines go to standard error only: standard output is
// kept for command results and the MCP protocol.
//
// Use from a .cpp file:
//   constexpr std::string_view kLog = "tavrin::services::config_service";
//   TV_INFO(kLog, "Migrated {} -> {}", from, to);
#pragma once

#include <fmt/core.h>

#include <functional>
#include <string>
#include <string_view>

namespace tavrin::log {

enum class Level { error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE".
std::string_view level_name(Level level);

// Whether a line of `level` for `target` passes the installed filter.
bool enabled(Level level, std::string_view target);

// Writes one line if it passes the filter. Thread-safe.
void write(Level level, std::string_view target, std::string_view message);

// Installs the process-wide filter once: the SPDLOG_LEVEL environment variable when it holds a
// valid directive list, else `default_directives`. Later calls change nothing.
// A directive list is comma-separated "level" or "target=level" items; a target matches itself
// and every module path below it ("tavrin::http" matches "tavrin::http::server").
void init_logging(std::string_view default_directives);

// Replaces the filter unconditionally; false when `directives` does not parse. For tests.
bool set_filter(std::string_view directives);

// Also appends every written line to this file (the service's daemon.log). False on failure.
bool add_file_sink(const std::string& path);

// Observers see every line that passes the filter; used by tests to check log texts.
using Observer = std::function<void(Level, std::string_view target, std::string_view message)>;
int add_observer(Observer observer);
void remove_observer(int id);

}  // namespace tavrin::log

#define TV_LOG(level, target, ...)                                     \
  do {                                                                 \
    if (::tavrin::log::enabled(level, target))                         \
      ::tavrin::log::write(level, target, ::fmt::format(__VA_ARGS__)); \
  } while (0)
#define TV_ERROR(target, ...) TV_LOG(::tavrin::log::Level::error, target, __VA_ARGS__)
#define TV_WARN(target, ...) TV_LOG(::tavrin::log::Level::warn, target, __VA_ARGS__)
#define TV_INFO(target, ...) TV_LOG(::tavrin::log::Level::info, target, __VA_ARGS__)
#define TV_DEBUG(target, ...) TV_LOG(::tavrin::log::Level::debug, target, __VA_ARGS__)
