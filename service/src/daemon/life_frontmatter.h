// Lenient frontmatter reading shared by the life pages (month notes, person notes): a note
// without frontmatter, or whose frontmatter is not a YAML mapping, reads as an empty mapping; a
// text counts only when it is a YAML string that is not blank, and is then trimmed (Unicode
// white space); a flag counts only as the YAML boolean true.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "codec/yaml_value.h"
#include "daemon/routes/life_view_records.h"

namespace tavrin::daemon {

struct NoteParts {
  codec::YamlMapping frontmatter;
  std::string body;  // after the frontmatter block; the whole text when there is none
};

// The frontmatter mapping of a note; nothing when the note has no frontmatter block; an empty
// mapping when the block is not valid YAML or not a mapping.
std::optional<codec::YamlMapping> lenient_frontmatter(std::string_view note);

// Never fails (see the rules above).
NoteParts parse_month_note(std::string_view note);

// As parse_month_note, but nothing when the note has a frontmatter block that is not a mapping
// (an empty block counts as an empty mapping): a rewrite of such a note would lose it.
std::optional<NoteParts> parse_month_note_strictly(std::string_view note);

// The trimmed text under `key` when it is a non-blank YAML string.
std::optional<std::string> frontmatter_text_value(const codec::YamlMapping& fm, std::string_view key);

// True only when `key` holds the YAML boolean true.
bool frontmatter_flag(const codec::YamlMapping& fm, std::string_view key);

// One item of a month note's `people` list: a non-blank string is a person of that trimmed
// name; a mapping with a non-blank `name` gives `slug` and `role` the same way and `child` as a
// flag; anything else is nothing.
std::optional<server::MonthPerson> month_person_from_yaml(const codec::YamlValue& item);

}  // namespace tavrin::daemon
