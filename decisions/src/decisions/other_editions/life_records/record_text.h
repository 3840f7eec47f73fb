// Small text edits the writers of life records share: one frontmatter key set in place, a text
// made safe for a log line, and a date read loosely into "YYYY-MM-DD". Pure; never fail.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::decisions {

// Sets `key: value` in the frontmatter block that opens the text (first line "---", trimmed,
// up to the next "---" line). Every unindented line starting with "key:" is replaced; when
// there is none the line goes just before the closing "---". Indented lines belong to another
// key's value and are kept. All other lines, and a final line feed, are kept; a text without a
// closed block comes back unchanged unless it already has the key.
std::string set_frontmatter_line(std::string_view text, std::string_view key, std::string_view value);

// Line feeds and carriage returns each become a space, "—" (which starts a log line's citation)
// becomes "-", and the text is trimmed.
std::string log_safe_text(std::string_view text);

// "YYYY-MM" becomes the month's first day; a longer text keeps its first ten characters
// ("2024-05-03T10:00" gives "2024-05-03"). None unless the result is a date the map readers
// accept, or when the text is absent.
std::optional<std::string> normalize_record_date(const std::optional<std::string>& text);

}  // namespace tavrin::decisions
