// Set notes: the file-name rule that says which notes in a sets folder are sets, and the
// summary (slug, name, recipient) read from a set note's frontmatter.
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

// The slug of a set note's file name (the name without ".md"), or none. The name must end in
// ".md", be longer than that, not begin with "." and hold no "/" or "\". `strict` also refuses
// a slug that is blank, "." or "..", reserved, the name of an entry of the money books
// (books_name_is_reserved), or that reads as a period.
std::optional<std::string> set_note_slug(std::string_view file_name, bool strict);

// `name` from the card frontmatter (trimmed), else the slug; `recipient` (trimmed) or none.
// The text of an unreadable note is "".
SetSummary set_summary_from_note(std::string_view slug, std::string_view note);

}  // namespace tavrin::decisions
