/*
 * Turns capture times into memo names and year/month/day note paths, and works out which folders
 * belong to an identity. The path builders differ only in their base folder and share one helper;
 * the memo stamp reads its time the same way, and a parser takes such stamps apart again. The
 * identity functions that list folders check the disk, while the membership test compares path
 * text alone.
 */
#include "utils/dated_paths.h"

#include <system_error>

#include "base/log.h"
#include "text/case.h"
#include "text/truncate.h"
#include "text/utf8.h"
#include "time/capture_time.h"
#include "time/rfc3339.h"
#include "time/strftime.h"

namespace tavrin::utils {
namespace fs = std::filesystem;
namespace {
constexpr std::string_view kLog = "tavrin::utils::paths";

// An unreadable text yields the current time rather than an error, so callers get an instant
// either way; `warn` decides only whether that is logged.
timefmt::Instant capture_or_now(std::string_view capture_time, bool warn) {
  auto c = timefmt::capture_instant_or_now(capture_time);
  if (!c.from_text && warn) TV_WARN(kLog, "Failed to parse date '{}', using current date", capture_time);
  return c.instant;
}

fs::path dated(fs::path base, std::string_view capture_time, std::string_view name) {
  // Read once for all three folders: were the clock asked for each part, a call around midnight
  // could mix two days.
  auto when = capture_or_now(capture_time, true);
  base /= timefmt::format_utc(when, "%Y");
  base /= timefmt::format_utc(when, "%m");
  base /= timefmt::format_utc(when, "%d");
  base /= std::string(name) + ".md";
  return base;
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// The error_code form does not throw, so a missing or unreadable path simply counts as no folder.
bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

}  // namespace

std::string voice_memo_filename_stamp(std::string_view capture_time, std::string_view id) {
  auto when = capture_or_now(capture_time, false);
  return timefmt::format_utc(when, "%Y%m%d %H%M%S") + "-" + text::to_upper(text::first_chars(id, 8));
}

std::optional<std::pair<std::string, std::string>> voice_memo_filename_datetime(std::string_view name) {
  // Fifteen stamp characters and a dash make 16, so a longer name is needed to hold an id.
  // Checking the size first also keeps the fixed indexes below in range.
  if (name.size() <= 16 || name[8] != ' ') return std::nullopt;
  // The first dash splits: a later one stays in the id, and text between stamp and dash is
  // dropped.
  auto dash = name.find('-');
  if (dash == std::string_view::npos || dash < 15) return std::nullopt;
  for (std::size_t i = 0; i < 15; ++i)
    if (i != 8 && !is_ascii_digit(name[i])) return std::nullopt;
  std::string id(name.substr(dash + 1));
  if (id.empty()) return std::nullopt;
  std::string when = std::string(name.substr(0, 4)) + "-" + std::string(name.substr(4, 2)) + "-" +
                     std::string(name.substr(6, 2)) + "T" + std::string(name.substr(9, 2)) + ":" +
                     std::string(name.substr(11, 2)) + ":" + std::string(name.substr(13, 2)) + "Z";
  // Digits alone make no date: "20241306" passes the loop above and fails here on month 13.
  if (!timefmt::parse_rfc3339(when)) return std::nullopt;
  return std::pair{std::move(when), std::move(id)};
}

fs::path voice_dated_path(const fs::path& root, std::string_view capture_time, std::string_view name) {
  return dated(root / "voice", capture_time, name);
}

fs::path voice_dated_path_in_folder(const fs::path& root, std::string_view folder,
                                    std::string_view capture_time, std::string_view name) {
  return dated(root / std::string(folder) / "voice", capture_time, name);
}

fs::path dated_media_file_path(const fs::path& root, std::string_view folder, std::string_view capture_time,
                               std::string_view name) {
  return dated(root / std::string(folder) / "media", capture_time, name);
}

std::vector<fs::path> identity_leaf_dirs(const fs::path& base, const std::optional<std::string>& folder,
                                         std::string_view leaf, std::string_view machine) {
  std::vector<fs::path> dirs;
  if (!folder) {
    TV_WARN(kLog, "No current identity set, cannot determine {} directories for processing",
            leaf == "photos" ? "photo" : "voice");
    return dirs;
  }
  fs::path first = base / *folder / std::string(leaf);
  if (is_dir(first)) dirs.push_back(first);
  // "me/cloud/icloud" has the root "me"; a folder without a separator is its own root.
  std::string_view root = *folder;
  if (auto cut = root.find_first_of("/\\"); cut != std::string_view::npos) root = root.substr(0, cut);
  fs::path second = base / std::string(root) / "local" / std::string(machine) / std::string(leaf);
  // For folder "me/local/box" and machine "box" both candidates are the same path, which is listed
  // once.
  if (is_dir(second) && (dirs.empty() || dirs.front().lexically_normal() != second.lexically_normal()))
    dirs.push_back(second);
  return dirs;
}

bool path_in_identity_folder(const fs::path& path, const fs::path& base,
                             const std::optional<std::string>& identity_folder) {
  if (!identity_folder) return true;
  // Component by component, as a path prefix: "." and the empty name of a trailing "/" do not count.
  auto skip = [](fs::path::const_iterator it, fs::path::const_iterator end) {
    while (it != end && (it->empty() || *it == ".")) ++it;
    return it;
  };
  auto p = skip(path.begin(), path.end());
  auto b = skip(base.begin(), base.end());
  // A component that differs, or a path that ends before the base does, means outside, which
  // counts as true.
  while (b != base.end()) {
    if (p == path.end() || *p != *b) return true;
    p = skip(++p, path.end());
    b = skip(++b, base.end());
  }
  // Rejoined with single slashes, so "alice//local/pc" compares as "alice/local/pc". For the base
  // itself this stays empty.
  std::string rest;
  for (; p != path.end(); p = skip(++p, path.end())) {
    if (!rest.empty()) rest += '/';
    rest += p->string();
  }
  return text::utf8_lossy(rest).starts_with(*identity_folder);
}

std::vector<fs::path> identity_media_dirs(const fs::path& base,
                                          const std::optional<std::string>& identity_folder) {
  if (!identity_folder) {
    TV_WARN(kLog, "No current identity set, cannot determine media directories for processing");
    return {};
  }
  fs::path dir = base / *identity_folder / "media";
  if (!is_dir(dir)) return {};
  return {dir};
}

}  // namespace tavrin::utils
