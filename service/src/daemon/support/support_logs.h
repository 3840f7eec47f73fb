// The two logs support shows (the desktop application's "<app name>.log" and the service's
// "daemon.log", both in the logs folder: utils/files/paths.h), cut to their last lines, and the
// notices that stand in for a log that is missing or cannot be read. Nothing here writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "base/error.h"

namespace tavrin::daemon::support {

// The end of one log file, or why there is none.
struct LogTail {
  struct Lines {
    std::string text;               // the last lines joined by line feeds, none after the last
    std::uint64_t total_lines = 0;  // lines in the whole file
  };
  struct Missing {};
  struct Unreadable {
    std::string message;  // the reading error's text
  };
  std::variant<Lines, Missing, Unreadable> state;

  // The whole file's line count; none when the file is missing or unreadable.
  std::optional<std::uint64_t> total_lines() const;
};

// The whole file as text, one leading UTF-8 byte-order mark dropped and ill-formed UTF-8
// replaced by U+FFFD; the reading error otherwise (kind not_found for a missing file, an error
// too for a FIFO or a folder, which are never read).
Result<std::string> read_text_strip_bom(const std::filesystem::path& file);

// The last `n` lines of `file` (split at a line feed or a carriage return and line feed; a final
// line feed starts no further line) and its line count. The file is read once, a piece at a
// time, keeping only the last lines, so a large log never sits in memory whole; a runaway line
// is kept cut short (utils/files/log_tail.h).
LogTail log_tail(const std::filesystem::path& file, std::size_t n);

// What to show for a tail read from `file`: its text as it is, or the NO LOG FILE or COULD NOT
// READ notice naming the full path, which a reader must never take for a quiet program.
std::string log_excerpt_text(const LogTail& tail, const std::filesystem::path& file);

// A path as the texts show it: its bytes, ill-formed UTF-8 replaced.
std::string path_text(const std::filesystem::path& file);

}  // namespace tavrin::daemon::support
