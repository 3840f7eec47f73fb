/*
 * Finds the list lines of one section of a note and gives each its line in the file. The text is
 * cut after its frontmatter, the body is walked for the heading, and the index of each line kept
 * becomes a file line by counting the line feeds before the body. Lines come back as views, so the
 * text must outlive them.
 */
#include "decisions/other_editions/naf_records/record_body.h"

#include <algorithm>

#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/other_editions/naf_records/record_words.h"
#include "text/trim.h"

namespace tavrin::decisions {
std::string_view body_after_frontmatter(std::string_view text) {
  const auto split = card_split_frontmatter(text);
  if (!split) return text;
  // The body is the end of the text, so its length alone gives its start, and the result views
  // `text` itself.
  return text.substr(text.size() - split->body.size());
}

std::uint64_t body_file_line(std::string_view text, std::string_view body, std::size_t index) {
  // The min keeps the subtraction from wrapping when `body` is the longer of the two.
  const std::string_view before = text.substr(0, text.size() - std::min(body.size(), text.size()));
  return index + 1 + static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n'));
}

std::vector<std::pair<std::size_t, std::string_view>> section_lines(std::string_view body,
                                                                    std::string_view heading) {
  std::vector<std::pair<std::size_t, std::string_view>> out;
  bool open = false;
  // Cut the way frontmatter lines are: a carriage return that ends the text stays.
  const std::vector<std::string_view> lines = frontmatter_lines(body);
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string_view trimmed = text::trim(lines[index]);
    if (trimmed.starts_with("## ")) {
      // Every heading line sets the flag anew and is itself left out, so a repeated heading opens
      // the section again.
      open = equals_ascii_ignoring_case(text::trim(trimmed.substr(3)), heading);
    } else if (open) {
      out.emplace_back(index, lines[index]);
    }
  }
  return out;
}

std::vector<ListLine> section_list_lines(std::string_view text, std::string_view heading, bool star_items) {
  std::vector<ListLine> out;
  const std::string_view body = body_after_frontmatter(text);
  for (const auto& [index, raw] : section_lines(body, heading)) {
    const std::string_view trimmed = text::trim(raw);
    if (trimmed.starts_with("- ") || (star_items && trimmed.starts_with("* ")))
      out.push_back({body_file_line(text, body, index), trimmed});
  }
  return out;
}

}  // namespace tavrin::decisions
