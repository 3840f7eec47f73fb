/*
 * Checks a growth record path and returns its map name, and formats the current local time to the
 * minute. The path is treated as text only, without a look at the disk, so an accepted path may
 * name no file. The first check that fails decides the message: the form of the path, then the
 * root, then the kind folder.
 */
#include "services/other_editions/naf_review/growth_notes.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <vector>

#include "base/error.h"
#include "utils/map_notes.h"

namespace tavrin::services {

namespace {

std::string slashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::vector<std::string_view> split_slash(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Empty parts are kept: "a//b" gives "a", "" and "b". That is how the caller notices doubled,
  // leading and trailing slashes.
  while (true) {
    const auto at = text.find('/', start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

}  // namespace

Result<std::string> check_growth_note_path(std::string_view given) {
  const std::string path = slashes(std::string(given));
  const auto parts = split_slash(path);
  const bool bad_part =
      std::any_of(parts.begin(), parts.end(), [](std::string_view p) { return p.empty() || p == ".."; });
  // A NUL would end the name the system opens short of the one checked here.
  if (bad_part || !path.ends_with(".md") || path.find('\0') != std::string::npos)
    return fail(ErrorKind::invalid_input, fmt::format("`{}` is not a record path", path));
  const std::string prefix = fmt::format("{}/maps/", utils::kGrowthNotesRoot);
  if (!path.starts_with(prefix))
    return fail(ErrorKind::invalid_input,
                fmt::format("`{}` is not under {}/maps/", path, utils::kGrowthNotesRoot));
  const auto rest = split_slash(std::string_view(path).substr(prefix.size()));
  static constexpr std::array<std::string_view, 4> kKinds{"drafts", "bookings", "campaigns", "crm-writes"};
  // "acme/drafts/x.md" gives exactly three parts. The size is tested first so that rest[1] exists
  // when it is read.
  if (rest.size() != 3 || std::find(kKinds.begin(), kKinds.end(), rest[1]) == kKinds.end())
    return fail(
        fmt::format("`{}` is not a draft, campaign, booking or crm_write "
                    "(maps/<map>/drafts|campaigns|bookings|crm-writes/<file>.md)",
                    path));
  // Returned as a copy, because rest[0] points into the local `path`.
  return std::string(rest[0]);
}

std::string now_local_minute_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's own struct, so calls on several threads share no buffer.
  localtime_r(&now, &local);
  char buffer[32];
  const auto size = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M", &local);
  return std::string(buffer, size);
}

}  // namespace tavrin::services
