// Small readers the graph of a map and the map records share: the event words an asset's log
// may use, the map.md paths of a maps folder, and the letter-case-keeping id part of a name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tavrin::decisions {

// "sent", "held", "note", "edited", "ended", "launched", "archived" and "published".
bool is_asset_event_word(std::string_view word);

// The map slug and the text when `path` is `maps_dir` "/" one segment "/map.md".
std::optional<std::pair<std::string, std::string>> map_entry_from_path(std::string_view maps_dir,
                                                                       std::string_view path,
                                                                       std::string_view text);

// Every run of characters other than ASCII letters and digits one "-", none at the ends; letter
// case kept.
std::string slugify_id_part(std::string_view text);

}  // namespace tavrin::decisions
