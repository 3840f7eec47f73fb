// The outgoing words of a reviewed card: exactly the text that will leave the vault, cut out
// of the card, and the short stamp that ties a review to those words.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::decisions {

// Where the section headed "## <name>" lies in a body, as byte offsets: its heading line, the
// first byte after that line, and the start of the line that ends it (or the body's size).
struct SectionSpan {
  std::size_t heading = 0;
  std::size_t start = 0;
  std::size_t end = 0;
};

// The first line whose text, trailing white space removed, is "## <name>" opens the section;
// the next line that begins with "## " closes it ("### " lines stay inside). None without the
// heading.
std::optional<SectionSpan> find_section(std::string_view body, std::string_view name);
// The section's text (a view of `body`), or none.
std::optional<std::string_view> section_text(std::string_view body, std::string_view name);

// What leaves the vault: a booking's or CRM write's `## Outgoing` section, a campaign built from
// its keys and `## Ad …` sections, or another draft's body up to its first "## " heading;
// trimmed. On a fault, the sentence that says what is wrong.
Result<std::string> outgoing_words(std::string_view text);

// The first 12 lowercase hexadecimal digits of the SHA-256 of the words trimmed, each line
// without trailing white space, joined by line feeds: blanks at line ends, line-ending style
// and surrounding blank lines do not change it.
std::string words_stamp(std::string_view words);

}  // namespace tavrin::decisions
