/*
 * Turns the raw text of a bank export into cells, and cells into dates, times of day and amounts.
 * A line is first split at its delimiter, either into owned strings or into views over a reused
 * buffer, and the value readers then take one cell each. Text they can't read comes back as an
 * empty optional, so the caller decides what becomes of the row. Only the slash-date vote keeps
 * state between calls: add a file's dates first, then pass its order to the date reader.
 */
#include "services/importers/transactions/bank_csv_cells.h"

#include <charconv>
#include <cstdint>

#include "text/trim.h"

namespace tavrin::services::importers {
namespace {

// As text::trim, without a table look-up while the ends are ASCII.
std::string_view trim_cell(std::string_view text) {
  // The wider trim is needed only when an end byte is 0x80 or more: in UTF-8 a no-break space is
  // C2 A0, and trim_ascii leaves it in place.
  text = text::trim_ascii(text);
  if (!text.empty() &&
      (static_cast<unsigned char>(text.front()) >= 0x80 || static_cast<unsigned char>(text.back()) >= 0x80))
    return text::trim(text);
  return text;
}

// A whole number of the text, with an optional leading "+".
std::optional<int> whole_number(std::string_view text) {
  // std::from_chars takes no leading plus, so one is removed here; a second one makes the number
  // fail.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "12a" stops early, too large a number sets `ec`, and "-3"
  // parses but is refused as negative.
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// One date pattern of "%Y" (four digits), "%y" (two), "%m" and "%d" (one or two, greedy) and
// literal characters, over the whole text.
std::optional<timefmt::Date> match_date(std::string_view text, std::string_view pattern) {
  timefmt::Date date;
  std::size_t pos = 0;
  // Reads between `min` and `max` digits and moves `pos` only on success. With at most four digits
  // asked for, `value` can't overflow.
  auto digits = [&](std::size_t min, std::size_t max) -> std::optional<int> {
    std::size_t n = 0;
    int value = 0;
    while (n < max && pos + n < text.size() && text[pos + n] >= '0' && text[pos + n] <= '9')
      value = value * 10 + (text[pos + n++] - '0');
    if (n < min) return std::nullopt;
    pos += n;
    return value;
  };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      if (pos >= text.size() || text[pos] != pattern[i]) return std::nullopt;
      ++pos;
      continue;
    }
    // A '%' must be followed by its letter, since this reads on without a check; a letter other
    // than Y, y or m is taken as the day.
    const char spec = pattern[++i];
    // There is no backtracking: with "%Y%m%d" the text "2024305" gives month 30 and day 5, not
    // month 3 and day 05.
    std::optional<int> v = spec == 'Y' ? digits(4, 4) : spec == 'y' ? digits(2, 2) : digits(1, 2);
    if (!v) return std::nullopt;
    if (spec == 'Y')
      date.year = *v;
    else if (spec == 'y')
      date.year = *v < 69 ? 2000 + *v : 1900 + *v;
    else if (spec == 'm')
      date.month = *v;
    else
      date.day = *v;
  }
  // Text left over is a mismatch, so "2024-03-05 14:30" fails here although its date part fits.
  if (pos != text.size() || !timefmt::is_valid(date)) return std::nullopt;
  return date;
}

// Decodes one UTF-8 sequence at `i` (a bad byte counts as itself).
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  // A sequence cut off by the end of the text is read as its lead byte alone, which keeps the loop
  // below within `s`.
  if (i + extra >= s.size()) extra = 0;
  // The mask keeps the payload bits of the lead byte. For C2 A0, `extra` is 1 and the mask 0x1F,
  // leaving 2; the next byte adds 0x20, and (2 << 6) | 0x20 is U+00A0.
  char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  // `i` ends up past the sequence, so callers must not advance it again.
  i += 1 + extra;
  return cp;
}

}  // namespace

char csv_delimiter(std::string_view line) {
  std::size_t semicolons = 0, tabs = 0, commas = 0;
  // Quotes are not looked at, so a comma inside quoted text counts as well.
  for (char c : line) {
    semicolons += c == ';';
    tabs += c == '\t';
    commas += c == ',';
  }
  char best = ';';
  std::size_t top = semicolons;
  // `>=` lets the later candidate win a tie, and `top` must follow so that commas are compared
  // with the larger count.
  if (tabs >= top) best = '\t', top = tabs;
  if (commas >= top) best = ',';
  return best;
}

std::vector<std::string> split_csv_line(std::string_view line, char delimiter) {
  std::vector<std::string> cells;
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"') {
        // Inside quotes a doubled quote is one literal quote, and its second half is skipped so
        // that it doesn't close the text.
        if (i + 1 < line.size() && line[i + 1] == '"') {
          cell.push_back('"');
          ++i;
        } else {
          quoted = false;
        }
      } else {
        cell.push_back(c);
      }
    } else if (c == '"') {
      // A quote may open in the middle of a cell: x"y"z becomes xyz.
      quoted = true;
    } else if (c == delimiter) {
      cells.emplace_back(text::trim(cell));
      cell.clear();
    } else {
      cell.push_back(c);
    }
  }
  // The last cell has no delimiter after it, so it is added here. An empty line thus gives one
  // empty cell, and "a," gives two.
  cells.emplace_back(text::trim(cell));
  return cells;
}

void split_csv_cells(std::string_view line, char delimiter, std::string& scratch,
                     std::vector<std::string_view>& cells) {
  cells.clear();
  scratch.clear();
  // Unquoted text never outgrows its line, so the views into `scratch` are never moved.
  scratch.reserve(line.size());
  // The loop ends only through the returns inside. After a trailing delimiter `i` equals the
  // line's size, and one more pass adds the empty last cell.
  for (std::size_t i = 0;;) {
    std::size_t end = i;
    while (end < line.size() && line[end] != delimiter && line[end] != '"') ++end;
    if (end == line.size() || line[end] == delimiter) {
      cells.push_back(trim_cell(line.substr(i, end - i)));
      if (end == line.size()) return;
      i = end + 1;
      continue;
    }
    // Earlier quoted cells of this line already lie in `scratch`, and views point at them, so this
    // cell is appended behind them.
    const std::size_t start = scratch.size();
    scratch.append(line.substr(i, end - i));
    bool quoted = false;
    // Starts again at the quote itself, so that the branch below opens the quoted text.
    for (i = end; i < line.size(); ++i) {
      const char c = line[i];
      if (quoted) {
        if (c != '"') {
          scratch.push_back(c);
        } else if (i + 1 < line.size() && line[i + 1] == '"') {
          scratch.push_back('"');
          ++i;
        } else {
          quoted = false;
        }
      } else if (c == '"') {
        quoted = true;
      } else if (c == delimiter) {
        break;
      } else {
        scratch.push_back(c);
      }
    }
    cells.push_back(trim_cell(std::string_view(scratch).substr(start)));
    // A stop at a delimiter leaves `i` below the size even when it is the last character, so a
    // cell still follows it.
    if (i == line.size()) return;
    ++i;
  }
}

std::optional<std::size_t> find_header_column(std::span<const std::string> lower_cells,
                                              std::span<const std::string_view> names) {
  // Equality is tried for all names before containment, so an exact later name beats a partial
  // earlier one.
  for (std::string_view name : names)
    for (std::size_t i = 0; i < lower_cells.size(); ++i)
      if (lower_cells[i] == name) return i;
  for (std::string_view name : names)
    for (std::size_t i = 0; i < lower_cells.size(); ++i)
      if (lower_cells[i].find(name) != std::string::npos) return i;
  return std::nullopt;
}

namespace {

// The first two parts of a slash date as whole numbers.
std::optional<std::pair<int, int>> slash_parts(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto rest = text.substr(slash + 1);
  auto first = whole_number(text.substr(0, slash));
  // The year after a second slash is cut off: "03/25/2024" gives 3 and 25. Without a second slash
  // the whole rest is taken.
  auto second = whole_number(rest.substr(0, rest.find('/')));
  if (!first || !second) return std::nullopt;
  return std::pair{*first, *second};
}

}  // namespace

std::optional<timefmt::Date> parse_bank_date(std::string_view text, SlashDateOrder order) {
  // "05.03.24" fails "%d.%m.%Y", which needs four year digits, and goes on to "%d.%m.%y";
  // "05.03.2024" can't match the latter, as "24" would be left over.
  for (std::string_view pattern : {"%Y-%m-%d", "%Y/%m/%d", "%d.%m.%Y", "%d.%m.%y", "%Y%m%d"})
    if (auto date = match_date(text, pattern)) return date;
  auto parts = slash_parts(text);
  if (!parts) return std::nullopt;
  // 03/25 gives month first; 03/04 settles nothing and falls to day first.
  if (order == SlashDateOrder::by_row)
    order =
        parts->first <= 12 && parts->second > 12 ? SlashDateOrder::month_first : SlashDateOrder::day_first;
  return match_date(text, order == SlashDateOrder::month_first ? "%m/%d/%Y" : "%d/%m/%Y");
}

void SlashDateVote::add(std::string_view date_text) {
  // The lower limit makes index 4 readable. The upper one is the length of "03/25/2024", so a
  // longer cell casts no vote.
  if (date_text.size() < 5 || date_text.size() > 10 || date_text[4] == '/') return;
  auto parts = slash_parts(date_text);
  if (!parts) return;
  // The flags are only ever set, so the order of rows doesn't matter. 03/25 sets `month_first_`,
  // 25/03 sets `day_first_`, and 03/04 sets neither.
  if (parts->first > 12 && parts->second <= 12) day_first_ = true;
  if (parts->first <= 12 && parts->second > 12) month_first_ = true;
}

SlashDateOrder SlashDateVote::order() const {
  if (day_first_ && month_first_) return SlashDateOrder::by_row;
  return month_first_ ? SlashDateOrder::month_first : SlashDateOrder::day_first;
}

std::optional<std::pair<int, int>> parse_time_of_day(std::string_view text) {
  text = trim_cell(text);
  while (text.ends_with('Z')) text.remove_suffix(1);
  const auto sep = text.find_first_of(":.");
  if (sep == std::string_view::npos) return std::nullopt;
  auto hour = whole_number(text.substr(0, sep));
  std::string_view rest = text.substr(sep + 1);
  // Seconds are cut off here: for "14:30:00" the rest "30:00" becomes "30".
  rest = rest.substr(0, rest.find_first_of(":."));
  if (!hour || rest.size() < 2) return std::nullopt;
  auto minute = whole_number(rest.substr(0, 2));
  if (!minute || *hour > 23 || *minute > 59) return std::nullopt;
  return std::pair{*hour, *minute};
}

std::optional<double> parse_amount(std::string_view cell) {
  // One buffer, narrowed in place step by step; a usual amount fits its inline storage.
  std::string text;
  const std::string_view trimmed = trim_cell(cell);
  // `i` moves by whole UTF-8 sequences: two bytes for the no-break space, three for the minus sign
  // U+2212.
  for (std::size_t i = 0; i < trimmed.size();) {
    const std::string_view rest = trimmed.substr(i);
    if (rest.starts_with("\u00a0")) {
      i += 2;
    } else if (rest.starts_with("\u2212")) {
      text.push_back('-');
      i += 3;
    } else {
      if (rest[0] != ' ' && rest[0] != '\'') text.push_back(rest[0]);
      ++i;
    }
  }
  if (text.empty()) return std::nullopt;
  bool negative = false;
  std::string_view signed_text = text;
  // Parentheses mark a negative amount. "-(3)" doesn't start with one, so it goes on to the filter
  // below, which leaves "-3".
  if (signed_text.size() >= 2 && signed_text.front() == '(' && signed_text.back() == ')') {
    signed_text = signed_text.substr(1, signed_text.size() - 2);
    negative = true;
    if (signed_text.ends_with('-')) signed_text.remove_suffix(1);
  } else if (signed_text.ends_with('-')) {
    signed_text.remove_suffix(1);
    negative = true;
  }
  // Each step writes at or before the place it reads from.
  char* const kept = text.data();
  std::size_t kept_size = 0;
  // Drops currency text, so "1.234,56 kr" becomes "1.234,56". An inner minus stays, which makes
  // "1-2" fail to parse later.
  for (char c : signed_text)
    if ((c >= '0' && c <= '9') || c == '+' || c == ',' || c == '-' || c == '.') kept[kept_size++] = c;
  if (kept_size == 0) return std::nullopt;
  const auto last = std::string_view(kept, kept_size).find_last_of(",.");
  // The last separator is a decimal mark when at most two characters follow it. "1.234,56" has two
  // after the comma and becomes "1234.56"; "1,234" has three, so its comma is grouping and it
  // reads as 1234.
  const bool decimal = last != std::string_view::npos && kept_size - last - 1 <= 2;
  const std::size_t whole_end = decimal ? last : kept_size;
  std::size_t size = 0;
  for (std::size_t i = 0; i < whole_end; ++i)
    if (kept[i] != ',' && kept[i] != '.') kept[size++] = kept[i];
  if (decimal) {
    kept[size++] = '.';
    for (std::size_t i = last + 1; i < kept_size; ++i) kept[size++] = kept[i];
  }
  std::string_view digits(kept, size);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  double value = 0.0;
  auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // A value that is already negative keeps its sign, so "(-5)" is -5 and not 5.
  if (negative && value >= 0) value = -value;
  return value;
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_collapsed_white_space(out, text);
  return out;
}

// `text` must not be a view into `out`, because appending may move the storage of `out`.
void append_collapsed_white_space(std::string& out, std::string_view text) {
  const std::size_t begin = out.size();
  bool pending = false;
  std::size_t run = 0;  // where the text since the last white space starts
  auto flush = [&](std::size_t end) {
    if (end == run) return;
    if (pending) out.push_back(' ');
    pending = false;
    out.append(text.substr(run, end - run));
  };
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const auto byte = static_cast<unsigned char>(text[i]);
    // ASCII needs no table: its white space is the blank and \t to \r.
    const bool white = byte < 0x80 ? text::is_ascii_white_space(static_cast<char>(byte))
                                   : text::is_white_space(next_code_point(text, i));
    if (byte < 0x80) ++i;
    if (!white) continue;
    flush(at);
    // A blank is owed only once this call has written something, which drops leading white space.
    // Trailing white space goes too, since `flush` writes the blank only when more text follows.
    pending = out.size() > begin;
    run = i;
  }
  flush(text.size());
}

}  // namespace tavrin::services::importers
