// Small text readers of the money books: pipe tables, case-blind header lookup, the amount
// reader, the scalar rule for set files and the running-total phrase. Pure; never fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::decisions {

struct MarkdownTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;  // rows may be shorter or longer than the header
  friend bool operator==(const MarkdownTable&, const MarkdownTable&) = default;
};

// The text cut at every `separator`; n separators give n + 1 pieces.
std::vector<std::string_view> split_on(std::string_view text, char separator);

// The text cut at line feeds; a carriage return before a line feed is dropped.
std::vector<std::string_view> split_text_lines(std::string_view text);

// The table starting at `index` and the index of the first line after its last row, or none.
// A table is a "|" line followed by a "|" line of only "|", "-", ":" and blanks with at least
// one "-"; its rows are the following non-blank "|" lines.
std::optional<std::pair<MarkdownTable, std::size_t>> read_markdown_table(const std::vector<std::string_view>& lines,
                                                                         std::size_t index);

// Every table of the text, in file order.
std::vector<MarkdownTable> markdown_tables(std::string_view text);

// The index of the first header equal to `name` once both are lower-cased (full Unicode, no
// trimming).
std::optional<std::size_t> find_name_ignoring_case(const std::vector<std::string>& headers, std::string_view name);

// The row's cell under the header named `name` (case-blind), or "" when the column or the cell
// is missing.
std::string cell_by_header(const std::vector<std::string>& header, const std::vector<std::string>& row,
                           std::string_view name);

// An amount as written by people ("€1 234,50", "−118.00", "1,234.56") in whole cents, rounded
// half away from zero; none when the text does not read as an amount or does not fit.
std::optional<std::int64_t> parse_money_amount_cents(std::string_view text);

// The text for a set file's frontmatter: unchanged, except that a text YAML would misread
// (": ", " #", a final ":", or a leading indicator) is double-quoted.
std::string books_yaml_scalar(std::string_view text);

// Whether "Running total of verified savings:" occurs anywhere, ASCII case ignored.
bool contains_savings_total_phrase(std::string_view text);

}  // namespace tavrin::decisions
