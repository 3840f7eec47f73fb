// The body of a map record and its "## " sections, with the file line numbers that problems
// about body lines carry (frontmatter lines counted).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::decisions {

// What follows the closing fence line of a frontmatter that card_split_frontmatter can split;
// the whole text otherwise. Always a view of the end of `text`.
std::string_view body_after_frontmatter(std::string_view text);

// The 1-based file line of body line `index` (counted from 0), `body` being a view of the end
// of `text` as body_after_frontmatter gives it.
std::uint64_t body_file_line(std::string_view text, std::string_view body, std::size_t index);

// (body line index, the line as written) for each line of the section headed `heading`. A
// heading line is one that, trimmed, begins with "## "; its heading (the trimmed rest) is
// compared with ASCII case ignored. Any other heading line closes the section; sections with
// the same heading read as one. Lines are cut at line feeds, a carriage return before one
// dropped; blank lines are returned too.
std::vector<std::pair<std::size_t, std::string_view>> section_lines(std::string_view body,
                                                                    std::string_view heading);

// A list line of a section: trimmed, with its file line.
struct ListLine {
  std::uint64_t line = 0;
  std::string_view text;
};
// The lines of the section `heading` of the file `text` that, trimmed, begin with "- " (or also
// with "* " when `star_items`); the others are passed over.
std::vector<ListLine> section_list_lines(std::string_view text, std::string_view heading, bool star_items);

}  // namespace tavrin::decisions
