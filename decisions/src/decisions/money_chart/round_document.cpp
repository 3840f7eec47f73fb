/*
 * Cuts a Markdown text into titled sections, a first table, source rows and plain list items.
 * read_round_document strips the front matter once and hands the same body to the title search,
 * markdown_sections and markdown_tables. The results own their strings, so they may outlive the
 * text they were read from.
 */
#include "decisions/money_chart/round_document.h"

#include "decisions/other_editions/naf_records/record_words.h"
#include "text/trim.h"

namespace tavrin::decisions {

std::vector<MarkdownSection> markdown_sections(std::string_view text) {
  std::vector<MarkdownSection> sections;
  std::string title;
  std::vector<std::string_view> lines;
  // Ends the section collected so far under the current title, so it has to run before title is
  // overwritten and once more after the last line.
  const auto close = [&] {
    std::string body;
    bool first = true;
    for (std::string_view line : lines) {
      // Only the untitled part loses these lines; under a "## " heading they stay in the body.
      if (title.empty() && line.starts_with("# ")) continue;
      if (!first) body += '\n';
      body += line;
      first = false;
    }
    body = std::string(text::trim(body));
    // A titled section is kept even with an empty body: a closing "## Two" gives {"Two", ""}.
    if (!title.empty() || !body.empty()) sections.push_back({title, std::move(body)});
    lines.clear();
  };
  for (std::string_view line : split_on(text, '\n')) {
    if (line.size() >= 3 && line.starts_with("## ")) {
      close();
      // A heading with only blanks after the marks leaves the title empty, so the text below it
      // becomes an untitled section.
      title = std::string(text::trim(line.substr(3)));
    } else {
      lines.push_back(line);
    }
  }
  close();
  return sections;
}

RoundDocument read_round_document(std::string_view text) {
  const std::string body = markdown_body_after_front_matter(text);
  RoundDocument document;
  for (std::string_view line : split_on(body, '\n')) {
    // Takes the first such line anywhere in the body, even inside a section. Without one the title
    // stays unset.
    if (line.starts_with("# ")) {
      document.title = std::string(text::trim(line.substr(2)));
      break;
    }
  }
  document.sections = markdown_sections(body);
  auto tables = markdown_tables(body);
  if (!tables.empty()) document.table = std::move(tables.front());
  return document;
}

std::vector<SourceRow> read_source_rows(std::string_view round, const UiLocale& locale) {
  std::vector<SourceRow> out;
  for (const MarkdownTable& table : markdown_tables(round)) {
    const auto at = find_name_ignoring_case(table.header, "source");
    if (!at) continue;
    for (const auto& row : table.rows)
      if (auto source = read_source_row(table.header, row, *at, locale.language))
        out.push_back(*std::move(source));
    // The search stops at the first table with the column, even if none of its rows could be read.
    break;
  }
  return out;
}

std::vector<std::string> split_list_items(std::string_view text) {
  std::vector<std::string> items;
  for (std::string_view line : split_on(text, '\n')) {
    for (std::string_view piece : split_text(line, "\xC2\xB7")) {
      piece = text::trim(piece);
      // Strips marks at the ends only, so a hyphen inside an item stays. In "* **Fun**" the first
      // other byte is at 4 and the last at 6, giving three bytes, "Fun". A piece made of marks
      // alone is dropped.
      const auto first = piece.find_first_not_of(" *-");
      if (first == std::string_view::npos) continue;
      items.emplace_back(piece.substr(first, piece.find_last_not_of(" *-") - first + 1));
    }
  }
  return items;
}

std::vector<std::string> split_trimmed_pieces(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  for (std::string_view piece : split_on(text, separator))
    if (const std::string_view t = text::trim(piece); !t.empty()) pieces.emplace_back(t);
  return pieces;
}

void text_before_close_paren(std::string& target, std::string_view source) {
  // Without a ")" find gives npos and the whole source is appended.
  target += source.substr(0, source.find(')'));
}

}  // namespace tavrin::decisions
