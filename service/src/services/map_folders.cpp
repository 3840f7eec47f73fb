#include "services/map_folders.h"

#include <fmt/format.h>

#include "base/error.h"
#include "text/trim.h"

namespace tavrin::services {

std::vector<std::string> map_shared_places(const std::optional<std::string>& shared) {
  std::vector<std::string> out;
  if (!shared) return out;
  std::string_view rest(*shared);
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = text::trim(rest.substr(0, comma));
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

Result<decisions::CreatedMap> create_map_folder(const MapFolderRequest& request) {
  // The shared places are read first, as a map edition reads them; an edition without maps
  // then stops before anything is formed from the name or the slug.
  const auto shared = map_shared_places(request.shared);
  (void)shared;
  const auto edition = request.edition;
  if (edition != decisions::Edition::brimlo && edition != decisions::Edition::nestora)
    return fail(fmt::format("{} does not keep maps: create_map is for a map brand's vault",
                            decisions::edition_info(edition).display_name));
  // The steps that write a map belong to the map editions' own builds.
  return fail(fmt::format("{} keeps maps, but this build makes no map folders: use the {} app",
                          decisions::edition_info(edition).display_name,
                          decisions::edition_info(edition).display_name));
}

}  // namespace tavrin::services
