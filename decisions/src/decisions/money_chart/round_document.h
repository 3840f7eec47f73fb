// The round's Markdown reports and its own file as the money home shows them: titled sections,
// the first table, the sources table of `round.md`, and small list readers. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/i18n/locale.h"
#include "decisions/money_round/money_text.h"
#include "decisions/money_round/round_file.h"

namespace tavrin::decisions {

struct MarkdownSection {
  std::string title;  // empty for the part before the first "## " heading
  std::string body;
  friend bool operator==(const MarkdownSection&, const MarkdownSection&) = default;
};

struct RoundDocument {
  std::optional<std::string> title;  // the first "# " heading
  std::vector<MarkdownSection> sections;
  std::optional<MarkdownTable> table;  // the first table of the body
  friend bool operator==(const RoundDocument&, const RoundDocument&) = default;
};

// The "## " sections; an untitled one (its "# " lines dropped) only when it holds something.
std::vector<MarkdownSection> markdown_sections(std::string_view text);

// Title, sections and first table of the body after the front matter.
RoundDocument read_round_document(std::string_view text);

// The sources of the first table with a `source` column, dates written in the locale's language.
std::vector<SourceRow> read_source_rows(std::string_view round, const UiLocale& locale);

// The items of lines and of "·"-separated pieces, without blanks, "*" and "-" at their ends.
std::vector<std::string> split_list_items(std::string_view text);

// The pieces between separators, trimmed, without empty ones.
std::vector<std::string> split_trimmed_pieces(std::string_view text, char separator);

// Appends the source up to its first ")" to the target.
void text_before_close_paren(std::string& target, std::string_view source);

}  // namespace tavrin::decisions
