// Small text readers and writers of the money books: front matter, pipe tables, case-blind
// header lookup, the amount reader and writer, cell clean-ups, the scalar rule for set files and
// the running-total phrase. Pure; never fail.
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

// The value of `key` (compared exactly) in the text's front matter: the lines after a first line
// that trims to "---", up to the next such line or the end. Keys and values are trimmed, a value
// is cut before "  #", one pair of enclosing double quotes is dropped; a later line of the same
// key wins. Empty when the key has an empty value; none without front matter or the key.
std::optional<std::string> front_matter_key_values(std::string_view text, std::string_view key);

// The text after the front matter's closing line; the whole text when there is no front matter
// or it is never closed.
std::string markdown_body_after_front_matter(std::string_view text);

// How a screen language writes money.
struct MoneyNumberFormat {
  std::string decimal;
  std::string group;
  bool symbol_after = false;   // "€" follows the figure
  bool symbol_spaced = false;  // a no-break space between figure and "€"
  friend bool operator==(const MoneyNumberFormat&, const MoneyNumberFormat&) = default;
};

// The format of a two-byte language code (lower-cased first); "1,234.56" for any other text.
MoneyNumberFormat money_number_format(std::string_view language);

// The figure without currency, grouped by the language ("1.234,50" in de); decimals only when
// asked for or not zero; "−" (U+2212) in front of a negative amount.
std::string format_cents_grouped(std::int64_t cents, std::string_view language, bool always_decimals);

// A positive amount of `minor_digits` minor units grouped by the language, every minor digit
// written ("1,204.55" of 120455 and 2 in en, "1.204,550" of 1204550 and 3 in de, "1,204" of 1204
// and 0).
std::string format_units_grouped(std::uint64_t units, int minor_digits, std::string_view language);

// The euro amount in the language: "€1,234.50", "1.234,50 €", "−€50".
std::string format_money_amount(std::int64_t cents, std::string_view language);

// The text without "**" and "__" markers, trimmed.
std::string strip_emphasis_markers(std::string_view text);

// "" when the cell trims to "-", "–" or "—"; otherwise the cell unchanged.
std::string blank_if_dash(std::string_view cell);

// The text cut at every `separator`; n separators give n + 1 pieces.
std::vector<std::string_view> split_on(std::string_view text, char separator);

// The text cut at line feeds; a carriage return before a line feed is dropped.
std::vector<std::string_view> split_text_lines(std::string_view text);

// The table starting at `index` and the index of the first line after its last row, or none.
// A table is a "|" line followed by a "|" line of only "|", "-", ":" and blanks with at least
// one "-"; its rows are the following non-blank "|" lines.
std::optional<std::pair<MarkdownTable, std::size_t>> read_markdown_table(
    const std::vector<std::string_view>& lines, std::size_t index);

// Every table of the text, in file order.
std::vector<MarkdownTable> markdown_tables(std::string_view text);

// The index of the first header equal to `name` once both are lower-cased (full Unicode, no
// trimming).
std::optional<std::size_t> find_name_ignoring_case(const std::vector<std::string>& headers,
                                                   std::string_view name);

// The row's cell under the header named `name` (case-blind), or "" when the column or the cell
// is missing.
std::string cell_by_header(const std::vector<std::string>& header, const std::vector<std::string>& row,
                           std::string_view name);

// The longest cell or field the money readers take: no person writes an amount, an account
// number or a date of 4 KiB, and quoting or scanning a longer one back is what an agent's
// runaway write would cost.
inline constexpr std::size_t kMoneyCellLimit = 4096;

// An amount as people and the app write it ("€1 234,50", "−118.00", "1,000,000", "1.000 €") in
// whole cents. Blanks, "€" and a leading sign aside, the last "," or "." is the decimal mark
// when at most two digits follow it; the others group the whole part in threes with one
// character. None when the text does not read so, does not fit, or is longer than
// kMoneyCellLimit.
std::optional<std::int64_t> parse_money_amount_cents(std::string_view text);

// The text for a set file's frontmatter: card_plain_or_quoted, so that a text YAML would misread
// (": ", " #", a final ":", a leading indicator, a year or `no`) is double-quoted.
std::string books_yaml_scalar(std::string_view text);

inline constexpr std::string_view kSavingsTotalPhrase = "Running total of verified savings:";

// Where kSavingsTotalPhrase first occurs, ASCII letters compared without regard to case.
std::optional<std::size_t> find_savings_phrase(std::string_view text);

// Whether kSavingsTotalPhrase occurs anywhere, ASCII case ignored.
bool contains_savings_total_phrase(std::string_view text);

}  // namespace tavrin::decisions
