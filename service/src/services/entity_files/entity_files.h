// Entity notes of the active identity (one Markdown file per person, place, group, ...) and
// documents under the Notes folder, as the HTTP routes and the MCP tools edit them. Blocking;
// every answer is a value or the error text the caller shows.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::services {

// In the order the error texts list them; each is also its folder's name.
inline constexpr std::array<std::string_view, 8> kEntityTypes = {"people",  "places", "groups", "devices",
                                                                 "sources", "events", "eras",   "narratives"};
inline constexpr std::array<std::string_view, 6> kEditableEntityFields = {
    "relationship_to_user", "is_me", "aliases", "groups", "group_type", "primary_owner"};

// `<registry>/<active identity>/<type>/<slug>.md` when it exists. Errors: "Invalid entity type
// '<type>'. Must be one of: [...]", "Invalid slug", the configuration's load error, "No active
// identity configured", "Entity file not found: <type>/<slug>.md".
Result<std::filesystem::path> entity_file_path(std::string_view entity_type, std::string_view slug);

// Keeps the frontmatter text byte for byte and puts the trimmed notes after it; the old body
// goes.
Result<void> update_entity_notes_file(std::string_view entity_type, std::string_view slug,
                                      std::string_view notes);

// Sets (or, with the empty value, removes) one editable frontmatter field; the body stays.
Result<void> update_entity_field_file(std::string_view entity_type, std::string_view slug,
                                      std::string_view field, std::string_view value);

// Writes `content` to `path` below the Notes folder, creating missing folders, never through
// a link. A path that holds a NUL or ends in a separator (a folder) is refused.
Result<void> write_notes_doc(std::string_view path, std::string_view content);

}  // namespace tavrin::services
