// The last lines of a log file and how many lines it holds, read a piece at a time so that a
// large log never sits in memory whole: for the tools and reports that show a log's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

namespace tavrin::utils {

struct LogLines {
  // The last lines, oldest first: a leading UTF-8 byte-order mark dropped, ill-formed UTF-8
  // replaced, no line feeds, and a carriage return before a line feed dropped.
  std::vector<std::string> lines;
  // Every line of the file; a final line feed starts no further line, so an empty file has 0.
  std::uint64_t total = 0;
};

// At most `n` lines from the end of `file`. The file is opened without blocking and read only
// when it is a regular file. Fails with the system's message; a missing file's error has the
// kind ErrorKind::not_found.
Result<LogLines> read_log_tail(const std::filesystem::path& file, std::size_t n);

}  // namespace tavrin::utils
