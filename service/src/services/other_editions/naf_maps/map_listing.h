// The vault's growth maps as the map screens list them: a slug (the folder name) and the
// display name its map.md gives, or the slug when it gives none.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::services {

struct ListedMap {
  std::string slug;
  std::string name;
  friend bool operator==(const ListedMap&, const ListedMap&) = default;
};

// (slug, text of map.md) of each live map, as decisions' list_growth_maps orders them, taken
// from one snapshot of the map notes. Never fails: no notes folder gives none.
std::vector<std::pair<std::string, std::string>> list_vault_growth_maps(const std::filesystem::path& vault);

// The live maps under "Notes/brimlo/maps", in the same order.
std::vector<ListedMap> list_live_maps(const std::filesystem::path& vault);

}  // namespace tavrin::services
