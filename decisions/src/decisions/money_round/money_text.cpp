/*
 * Reads the texts of the money books (front matter, pipe tables, amounts) and writes amounts back
 * in the style of a language. Texts are split into lines, lines are gathered into tables, and
 * cells are then found by header name. Amounts are held as whole cents both ways, so no
 * floating-point rounding takes part. The split functions return views into the caller's text,
 * which must outlive them; table cells are strings of their own. Nothing is kept between calls.
 */
#include "decisions/money_round/money_text.h"

#include <algorithm>
#include <limits>

#include "decisions/card_frontmatter/field_values.h"
#include "text/case.h"
#include "text/frontmatter_split.h"
#include "text/replace.h"
#include "text/trim.h"

namespace tavrin::decisions {

namespace {

// One outer bar is taken off each end, as it would otherwise add an empty cell there. Empty cells
// inside are kept so that columns stay in step with the header: "| a || b |" gives "a", "", "b".
// The result has at least one cell, even for a lone "|".
std::vector<std::string> table_cells(std::string_view line) {
  std::string_view s = text::trim(line);
  if (s.starts_with('|')) s.remove_prefix(1);
  if (s.ends_with('|')) s.remove_suffix(1);
  std::vector<std::string> cells;
  while (true) {
    const auto bar = s.find('|');
    // On the last cell `bar` is npos, and substr then takes all that is left.
    cells.emplace_back(text::trim(s.substr(0, bar)));
    if (bar == std::string_view::npos) break;
    s.remove_prefix(bar + 1);
  }
  return cells;
}

// The dash is required because an empty text or "| |" would pass the first test. "|:--|--:|"
// passes both.
bool is_separator_line(std::string_view trimmed) {
  return trimmed.find_first_not_of("|-: ") == std::string_view::npos &&
         trimmed.find('-') != std::string_view::npos;
}

// UTF-8 bytes: the no-break space takes two, the other three signs take three each. The amount
// reader steps over them by these lengths.
constexpr std::string_view kMinusSign = "\xE2\x88\x92";
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
constexpr std::string_view kNarrowNoBreakSpace = "\xE2\x80\xAF";
constexpr std::string_view kEuroSign = "\xE2\x82\xAC";

}  // namespace

// The loop runs on after a match, so the last of several lines with the same key wins. A key with
// nothing after its colon gives an empty string, not none. Only the first colon splits, so a value
// may hold colons itself.
std::optional<std::string> front_matter_key_values(std::string_view text, std::string_view key) {
  const auto span = text::find_frontmatter(text, text::kHandEditedFrontmatter);
  if (!span) return std::nullopt;
  std::optional<std::string> found;
  const auto block = text.substr(span->frontmatter_begin, span->frontmatter_end - span->frontmatter_begin);
  for (std::string_view line : split_on(block, '\n')) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = text::trim(line.substr(0, colon));
    if (name.empty() || name != key) continue;
    std::string_view value = text::trim(line.substr(colon + 1));
    // A comment needs two blanks before its "#", so "a #1" is kept whole. It is cut before the
    // quotes are looked at, so that in `"a"  # note` the closing quote is the last character.
    if (const auto comment = value.find("  #"); comment != std::string_view::npos)
      value = text::trim(value.substr(0, comment));
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    found = std::string(value);
  }
  return found;
}

std::string markdown_body_after_front_matter(std::string_view text) {
  constexpr text::FrontmatterRules kClosedOnly{.byte_order_mark = false,
                                               .open = text::FenceLine::trimmed,
                                               .close = text::FenceLine::trimmed,
                                               .close_ends_text = true,
                                               .adjacent_fences = true};
  const auto span = text::find_frontmatter(text, kClosedOnly);
  return std::string(span ? text.substr(span->body) : text);
}

MoneyNumberFormat money_number_format(std::string_view language) {
  const std::string code = text::to_lower(language);
  const auto in = [&](std::initializer_list<std::string_view> codes) {
    // Only a bare two-letter code matches, in either case: "DE" gets the German marks, while
    // "de-AT" falls through to the last line with "." and ",".
    return code.size() == 2 && std::ranges::find(codes, code) != codes.end();
  };
  if (in({"de", "it", "es", "pt", "da", "vi"})) return {",", ".", true, true};
  if (in({"fr", "sv", "fi", "nb", "cs", "pl", "ru", "uk", "et"}))
    return {",", std::string(kNoBreakSpace), true, true};
  if (in({"nl"})) return {",", ".", false, true};
  if (in({"tr", "id"})) return {",", ".", false, false};
  return {".", ",", false, false};
}

std::string format_units_grouped(std::uint64_t units, int minor_digits, std::string_view language) {
  const MoneyNumberFormat format = money_number_format(language);
  std::uint64_t per = 1;
  for (int d = 0; d < minor_digits; ++d) per *= 10;
  const std::string digits = std::to_string(units / per);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A mark goes in wherever the digits still to come are a multiple of three: in "1234567"
    // before the 2 (six left) and before the 5 (three left).
    if (i > 0 && (digits.size() - i) % 3 == 0) out += format.group;
    out += digits[i];
  }
  if (minor_digits > 0) {
    const std::string minor = std::to_string(units % per);
    out += format.decimal;
    // Restores the zeros that to_string drops: 1205 with two minor digits splits into "12" and
    // "5", and one zero makes it "12.05" in English.
    out.append(static_cast<std::size_t>(minor_digits) - minor.size(), '0');
    out += minor;
  }
  return out;
}

std::string format_cents_grouped(std::int64_t cents, std::string_view language, bool always_decimals) {
  // Negated as unsigned, because the lowest int64 has no positive counterpart and negating it as
  // signed would overflow.
  const std::uint64_t magnitude =
      cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  const std::string sign = cents < 0 ? std::string(kMinusSign) : std::string();
  // Whole amounts lose their decimals unless asked for: in English 120000 gives "1,200" and 120050
  // gives "1,200.50".
  if (always_decimals || magnitude % 100 != 0) return sign + format_units_grouped(magnitude, 2, language);
  return sign + format_units_grouped(magnitude / 100, 0, language);
}

std::string format_money_amount(std::int64_t cents, std::string_view language) {
  const MoneyNumberFormat format = money_number_format(language);
  std::string figure = format_cents_grouped(cents, language, false);
  std::string sign;
  // The sign is taken off so that it can stand before the euro sign when that comes first: -120050
  // gives "−€1,200.50" in English and "−1.200,50 €" in German, with a no-break space.
  if (figure.starts_with(kMinusSign)) {
    sign = kMinusSign;
    figure.erase(0, kMinusSign.size());
  }
  const std::string gap = format.symbol_spaced ? std::string(kNoBreakSpace) : std::string();
  return format.symbol_after ? sign + figure + gap + "\xE2\x82\xAC" : sign + "\xE2\x82\xAC" + gap + figure;
}

// Only doubled markers go; a single "*" or "_" stays. Trimming comes last, so "** a **" gives "a".
std::string strip_emphasis_markers(std::string_view text) {
  std::string s(text);
  text::replace_all(s, "**", "");
  text::replace_all(s, "__", "");
  return std::string(text::trim(s));
}

// A hyphen, en dash or em dash standing alone counts as blank. Any other cell comes back as given,
// outer blanks included.
std::string blank_if_dash(std::string_view cell) {
  const std::string_view t = text::trim(cell);
  if (t == "-" || t == "\xE2\x80\x93" || t == "\xE2\x80\x94") return {};
  return std::string(cell);
}

// Gives one piece more than there are separators, so empty pieces are kept and an empty text gives
// one empty piece.
std::vector<std::string_view> split_on(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const auto at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return pieces;
    start = at + 1;
  }
}

std::vector<std::string_view> split_text_lines(std::string_view text) {
  auto lines = split_on(text, '\n');
  // The last line is left out because no line feed follows it: "a\r\nb\r" gives "a" and "b\r".
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].ends_with('\r')) lines[i].remove_suffix(1);
  return lines;
}

// A table needs a header line and a separator line, both starting with a bar; body rows may be
// missing or differ in length from the header. The number returned is the first line after the
// table.
std::optional<std::pair<MarkdownTable, std::size_t>> read_markdown_table(
    const std::vector<std::string_view>& lines, std::size_t index) {
  if (index + 1 >= lines.size()) return std::nullopt;
  if (!text::trim(lines[index]).starts_with('|')) return std::nullopt;
  const std::string_view second = text::trim(lines[index + 1]);
  if (!second.starts_with('|') || !is_separator_line(second)) return std::nullopt;
  MarkdownTable table;
  table.header = table_cells(lines[index]);
  std::size_t next = index + 2;
  for (; next < lines.size(); ++next) {
    const std::string_view row = text::trim(lines[next]);
    if (row.empty() || !row.starts_with('|')) break;
    table.rows.push_back(table_cells(row));
  }
  return std::pair{std::move(table), next};
}

std::vector<MarkdownTable> markdown_tables(std::string_view text) {
  const auto lines = split_text_lines(text);
  std::vector<MarkdownTable> tables;
  for (std::size_t i = 0; i < lines.size();) {
    if (auto found = read_markdown_table(lines, i)) {
      tables.push_back(std::move(found->first));
      // Jumping past the table keeps its rows from being tried as headers. It lies at least two
      // lines on, so the loop always moves forward.
      i = found->second;
    } else {
      ++i;
    }
  }
  return tables;
}

// With repeated headers the first one is found.
std::optional<std::size_t> find_name_ignoring_case(const std::vector<std::string>& headers,
                                                   std::string_view name) {
  const std::string wanted = text::to_lower(name);
  for (std::size_t i = 0; i < headers.size(); ++i)
    if (text::to_lower(headers[i]) == wanted) return i;
  return std::nullopt;
}

// A missing column, a row too short to reach it and an empty cell all give an empty string, so
// callers cannot tell them apart.
std::string cell_by_header(const std::vector<std::string>& header, const std::vector<std::string>& row,
                           std::string_view name) {
  const auto at = find_name_ignoring_case(header, name);
  if (!at || *at >= row.size()) return {};
  return row[*at];
}

std::optional<std::int64_t> parse_money_amount_cents(std::string_view input) {
  if (input.size() > kMoneyCellLimit) return std::nullopt;
  // One pass: the minus sign becomes "-"; the euro sign and every kind of blank go.
  std::string s;
  s.reserve(input.size());
  for (std::size_t i = 0; i < input.size();) {
    const std::string_view rest = input.substr(i);
    if (rest.starts_with(kMinusSign)) {
      s += '-';
      i += kMinusSign.size();
    } else if (rest.starts_with(kEuroSign) || rest.starts_with(kNarrowNoBreakSpace)) {
      i += 3;
    } else if (rest.starts_with(kNoBreakSpace)) {
      i += kNoBreakSpace.size();
    } else {
      if (input[i] != ' ') s += input[i];
      ++i;
    }
  }

  std::string_view v = s;
  bool negative = false;
  // The sign is looked for after blanks and euro signs are gone, so "-€5" and "€ -5" read alike. A
  // second sign is refused by the character check below.
  if (v.starts_with('-')) {
    negative = true;
    v.remove_prefix(1);
  } else if (v.starts_with('+')) {
    v.remove_prefix(1);
  }
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  if (v.empty() || !std::ranges::all_of(v, [&](char c) { return is_digit(c) || c == ',' || c == '.'; }))
    return std::nullopt;

  // The last mark is the decimal one only with at most two digits after it ("1,000" is a
  // thousand in English, "1.000" in German). The other marks group the whole part in threes,
  // all with one character other than the decimal mark: "1.2.3" or "12.3456" is no amount
  // rather than a misread one.
  std::size_t decimal = v.find_last_of(",.");
  if (decimal != std::string_view::npos && v.size() - decimal - 1 > 2) decimal = std::string_view::npos;
  const std::string_view whole_text = v.substr(0, decimal);
  const std::string_view fraction =
      decimal == std::string_view::npos ? std::string_view{} : v.substr(decimal + 1);
  std::string whole;
  if (const std::size_t first_mark = whole_text.find_first_of(",."); first_mark == std::string_view::npos) {
    whole = whole_text;
  } else {
    const char mark = whole_text[first_mark];
    // "1.234.56" stops here: its last mark has two digits after it and so is the decimal one, but
    // it is also the grouping mark.
    if (decimal != std::string_view::npos && v[decimal] == mark) return std::nullopt;
    // A first group of more than three digits or a leading zero is no grouping, so "0.123" is
    // refused instead of being read as 123.
    if (first_mark > 3 || whole_text.starts_with('0')) return std::nullopt;
    whole.reserve(whole_text.size());
    std::size_t group_start = 0;
    // Runs one step past the end so that the last group is closed like the others. `group_start`
    // is 0 only for the first group, which may be shorter than three: "1,234,567.8" collects 1,
    // 234 and 567.
    for (std::size_t i = 0; i <= whole_text.size(); ++i) {
      if (i < whole_text.size() && is_digit(whole_text[i])) continue;
      if (i < whole_text.size() && whole_text[i] != mark) return std::nullopt;
      const std::size_t length = i - group_start;
      if (group_start == 0 ? length == 0 : length != 3) return std::nullopt;
      whole.append(whole_text.substr(group_start, length));
      group_start = i + 1;
    }
  }
  // A lone "." ends here, while ".5" gives 50 cents and "5." gives 500.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (!std::ranges::all_of(fraction, is_digit)) return std::nullopt;

  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t units = 0;
  for (char c : whole) {
    // Tested before multiplying, since signed overflow is undefined; an amount too large gives
    // none.
    if (units > (kMax - (c - '0')) / 10) return std::nullopt;
    units = units * 10 + (c - '0');
  }
  if (units > kMax / 100) return std::nullopt;
  std::int64_t cents = 0;
  // Missing digits count as zero: "8" gives 80 cents, "05" gives 5 and no fraction gives 0.
  for (std::size_t i = 0; i < 2; ++i) cents = cents * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  const std::int64_t base = units * 100;
  // The largest whole part leaves room for only 7 more cents, so the sum needs its own check.
  if (base > kMax - cents) return std::nullopt;
  const std::int64_t magnitude = base + cents;
  // The magnitude is at most the int64 maximum, so negating it cannot overflow.
  return negative ? -magnitude : magnitude;
}

std::string books_yaml_scalar(std::string_view value) {
  return card_plain_or_quoted(value);
}

std::optional<std::size_t> find_savings_phrase(std::string_view text) {
  const std::size_t length = kSavingsTotalPhrase.size();
  // Adding on the left avoids an unsigned wrap when the text is shorter than the phrase. Folding
  // ASCII case byte by byte keeps `at` an offset into the original text.
  for (std::size_t at = 0; at + length <= text.size(); ++at) {
    std::size_t i = 0;
    while (i < length && text::ascii_lower(text[at + i]) == text::ascii_lower(kSavingsTotalPhrase[i])) ++i;
    if (i == length) return at;
  }
  return std::nullopt;
}

bool contains_savings_total_phrase(std::string_view text) {
  return find_savings_phrase(text).has_value();
}

}  // namespace tavrin::decisions
