/*
 * Builds the log view's reply by bounding the requested line count once and reading the tail of
 * both logs with that same number.
 */
#include "daemon/support/log_view.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "daemon/support/support_logs.h"
#include "utils/files/paths.h"

namespace tavrin::daemon::support {

std::uint64_t log_lines_wanted(std::optional<std::uint64_t> requested) {
  if (!requested) return kDefaultLogLines;
  // A request for 3 gives 10 and one for 99999 gives 5000, so even zero still shows some lines.
  return std::clamp(*requested, kFewestLogLines, kMostLogLines);
}

nlohmann::json log_view_entry(const std::filesystem::path& file, std::uint64_t n) {
  const LogTail tail = log_tail(file, static_cast<std::size_t>(n));
  // Null keeps an unread log apart from an empty one, whose total is 0.
  const auto total = tail.total_lines();
  return nlohmann::json{
      {"path", path_text(file)},
      {"tail", log_excerpt_text(tail, file)},
      {"total_lines", total ? nlohmann::json(*total) : nlohmann::json(nullptr)},
  };
}

nlohmann::json log_view_reply(std::optional<std::uint64_t> requested) {
  const std::uint64_t n = log_lines_wanted(requested);
  return nlohmann::json{
      {"app_log", log_view_entry(utils::app_log_path(), n)},
      {"daemon_log", log_view_entry(utils::daemon_log_path(), n)},
      {"lines_requested", n},
      {"ok", true},
  };
}

}  // namespace tavrin::daemon::support
