// Set notes: the file-name rule that says which notes in a sets folder are sets, and the
// summary (slug, name, recipient) read from a set note's frontmatter. A set's slug becomes a
// folder beside the household's own books, so names of books entries and periods are refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "codec/describe.h"

namespace tavrin::decisions {

// One entry of the books list or the money-sets list.
struct SetSummary {
  std::string slug;
  std::string name;
  std::optional<std::string> recipient;
  friend bool operator==(const SetSummary&, const SetSummary&) = default;
};
template <class V>
void describe(V& v, SetSummary& r) {
  using codec::field;
  v.record("SetSummary");
  v(field("slug", r.slug));
  v(field("name", r.name));
  v(field("recipient", r.recipient));
}

// Four digits; four digits, "-" and two digits; or four digits, "-", Q or q and one digit.
bool looks_like_period(std::string_view slug);

// Slugs the books' folder layout keeps for itself ("sets", and "books" of the older layout),
// in any letter case.
bool is_reserved_set_slug(std::string_view slug);

// Whether a set may not take this name (the file stem): blank once trimmed, ".", "..", a path
// separator, "sets", or a books entry's first segment with or without ".md", compared after
// trimming and Unicode lower-casing.
bool money_set_name_is_reserved(std::string_view stem);

// The slug a file of Notes/money/sets stands for, or none: the name must end in ".md" (exactly)
// and be longer than that; the stem, unchanged, must not begin with ".", hold "/" or "\", be
// reserved (money_set_name_is_reserved) or read as a period.
std::optional<std::string> money_set_slug(std::string_view file_name);

// The slug of a set note's file name (the name without ".md"), or none. The name must end in
// ".md", be longer than that, not begin with "." and hold no "/" or "\". `strict` refuses what
// money_set_slug refuses, and the service's own reserved slugs (is_reserved_set_slug) too.
std::optional<std::string> set_note_slug(std::string_view file_name, bool strict);

// `name` from the card frontmatter (trimmed), else the slug; `recipient` (trimmed) or none.
// The text of an unreadable note is "".
SetSummary set_summary_from_note(std::string_view slug, std::string_view note);

// One file of Notes/money/sets as the money screens list it: the set of money_set_slug with
// set_summary_from_note of its text; none when the name is refused.
std::optional<SetSummary> read_money_set(std::string_view file_name, std::string_view text);

}  // namespace tavrin::decisions
