// Making a new map folder under "Notes/brimlo/maps". Only the map editions keep maps; this
// build answers every call with the edition's refusal and writes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "decisions/other_editions/naf_records/map_moves.h"
#include "decisions/using_the_app/edition.h"

namespace tavrin::services {

struct MapFolderRequest {
  std::filesystem::path vault;
  decisions::Edition edition = decisions::kThisEdition;
  std::string name;
  std::optional<std::string> site{};
  std::optional<std::string> about{};
  std::optional<std::string> shared{};  // places separated by commas
  std::optional<std::string> slug{};
  std::int64_t now = 0;
  std::string command_name{};  // how agents call the service's program
};

// `shared` split at commas, each piece trimmed, empty pieces dropped.
std::vector<std::string> map_shared_places(const std::optional<std::string>& shared);

// "<edition> does not keep maps: create_map is for a map brand's vault" for an edition without
// maps. The map editions' own steps are not part of this build, which refuses them as well.
Result<decisions::CreatedMap> create_map_folder(const MapFolderRequest& request);

}  // namespace tavrin::services
