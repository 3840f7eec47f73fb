// Map folders leaving and coming back: a map the person stops tracking moves whole, under its
// slug, from "Notes/brimlo/maps" into "Notes/brimlo/archived-maps" and can move back later.
// Nothing is ever deleted, merged or overwritten; each move is one rename.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "decisions/other_editions/naf_records/map_moves.h"
#include "services/other_editions/naf_maps/map_listing.h"

namespace tavrin::services {

inline constexpr std::string_view kMapsRoot = "Notes/brimlo/maps";
inline constexpr std::string_view kArchivedMapsRoot = "Notes/brimlo/archived-maps";

// The `name` of the map file's frontmatter; the slug when the file cannot be read as UTF-8
// text or names none.
std::string read_map_name(const std::filesystem::path& map_file, std::string_view slug);

// The archived maps (folders whose map.md is a regular file), by slug bytes, then name bytes.
// Never fails: no archive gives an empty list.
std::vector<ListedMap> list_archived_maps(const std::filesystem::path& vault);

// Moves a live map into the archive. Refuses an unknown map, the vault's last map and a slug
// already archived, each with the text that says so.
Result<decisions::MovedMap> archive_map_folder(const std::filesystem::path& vault, std::string_view slug);

// Moves an archived map back. Refuses when it is not archived or its slug is live.
Result<decisions::MovedMap> restore_archived_map(const std::filesystem::path& vault, std::string_view slug);

}  // namespace tavrin::services
