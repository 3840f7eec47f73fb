// Where a note's YAML frontmatter lies: an opening "---" line at the very start, the
// frontmatter, a closing "---" line, then the body. Readers differ in how strictly they take a
// fence line; the rules name those differences so every reader cuts a note the same way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::text {

// How a fence line must read.
enum class FenceLine {
  exact,    // "---" then blanks only
  trimmed,  // "---" once the white space at both ends is trimmed
  prefix,   // any line that begins with "---"
  dashes,   // three or more "-" and nothing else once the white space at both ends is trimmed
};

struct FrontmatterRules {
  bool byte_order_mark = true;  // one leading UTF-8 byte-order mark is skipped
  bool crlf = true;             // a carriage return may end a fence line
  FenceLine open = FenceLine::exact;
  FenceLine close = FenceLine::exact;
  bool close_ends_text = false;       // the closing line may end the text without a line break
  bool adjacent_fences = false;       // the closing line may follow the opening one at once
  bool unclosed_runs_to_end = false;  // without a closing line the frontmatter is all the rest
};

// Hand-edited records read key by key: white space may stand around a fence's "---", and a
// block left unclosed runs to the end of the text.
inline constexpr FrontmatterRules kHandEditedFrontmatter{.byte_order_mark = false,
                                                         .open = FenceLine::trimmed,
                                                         .close = FenceLine::trimmed,
                                                         .close_ends_text = true,
                                                         .adjacent_fences = true,
                                                         .unclosed_runs_to_end = true};

// Byte offsets into the note (a skipped byte-order mark counted).
struct FrontmatterSpan {
  std::size_t frontmatter_begin = 0;  // after the opening line's line break
  std::size_t frontmatter_end = 0;    // before the line break ahead of the closing line
  std::size_t close = 0;              // where the closing line begins; the text's end when unclosed
  std::size_t body = 0;               // after the closing line and its line break
};

// None when the note does not open with a fence line or, unless the rules let it, has no
// closing one.
std::optional<FrontmatterSpan> find_frontmatter(std::string_view note, const FrontmatterRules& rules = {});

struct FrontmatterSplit {
  std::string frontmatter;  // between the fences, without the line break before the closing one
  std::string body;         // everything after the closing fence's line break, unchanged
};

// The frontmatter and body by `rules`. Fails with "No frontmatter found in markdown".
Result<FrontmatterSplit> split_markdown_frontmatter(std::string_view note,
                                                    const FrontmatterRules& rules = {});

}  // namespace tavrin::text
