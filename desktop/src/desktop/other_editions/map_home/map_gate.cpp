/*
 * Decides from the edition's `map_screens` flag alone: a pass is an empty result, a refusal an
 * `unavailable` error with the message in it.
 */
#include "desktop/other_editions/map_home/map_gate.h"

#include <fmt/format.h>

namespace tavrin::desktop {

Result<void> require_map_edition(std::string_view command, decisions::Edition edition) {
  const auto& info = decisions::edition_info(edition);
  if (info.map_screens) return {};
  return fail(ErrorKind::unavailable,
              fmt::format("{} is a map command and this is a {} build", command, info.display_name));
}

}  // namespace tavrin::desktop
