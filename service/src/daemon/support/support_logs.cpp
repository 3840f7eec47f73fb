/*
 * Turns a log file into one of three states, lines, missing or unreadable, and then into text to
 * show. log_tail picks the state from the read's outcome, and log_excerpt_text words it, so an
 * absent log never looks like an empty one.
 */
#include "daemon/support/support_logs.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string_view>

#include "text/utf8.h"
#include "utils/files/file_io.h"
#include "utils/files/log_tail.h"

namespace tavrin::daemon::support {

std::optional<std::uint64_t> LogTail::total_lines() const {
  if (const auto* lines = std::get_if<Lines>(&state)) return lines->total_lines;
  return std::nullopt;
}

Result<std::string> read_text_strip_bom(const std::filesystem::path& file) {
  auto bytes = utils::file_io::read_text(file);
  if (!bytes) return fail(std::move(bytes.error()));
  std::string_view text = *bytes;
  // Only one mark is dropped, and before the repair, so a second mark stays as text.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text::utf8_lossy(text);
}

LogTail log_tail(const std::filesystem::path& file, std::size_t n) {
  auto read = utils::read_log_tail(file, n);
  if (!read) {
    // Only not_found means missing; every other error keeps its message and counts as unreadable.
    if (read.error().is(ErrorKind::not_found)) return {LogTail::Missing{}};
    return {LogTail::Unreadable{read.error().to_string()}};
  }
  // The total counts the whole file, so it can exceed the number of lines joined here.
  return {LogTail::Lines{fmt::format("{}", fmt::join(read->lines, "\n")), read->total}};
}

std::string path_text(const std::filesystem::path& file) {
  return text::utf8_lossy(file.native());
}

std::string log_excerpt_text(const LogTail& tail, const std::filesystem::path& file) {
  if (const auto* lines = std::get_if<LogTail::Lines>(&tail.state)) return lines->text;
  if (const auto* unreadable = std::get_if<LogTail::Unreadable>(&tail.state))
    return fmt::format(
        "(COULD NOT READ the log at {} \u2014 {}. Its contents are unknown; this is not an empty log.)",
        path_text(file), unreadable->message);
  // Only Missing is left at this point, so a new state added to the variant would wrongly get this
  // notice.
  return fmt::format(
      "(NO LOG FILE at {} \u2014 nothing has ever written one. This is not an empty log: on a platform whose "
      "writer was never ported, a missing file is the normal case, so read this as \"could not look\" rather "
      "than \"the program was quiet\".)",
      path_text(file));
}

}  // namespace tavrin::daemon::support
