/*
 * Reads the round's Markdown files into small structs, taking front matter, table rows and one
 * line of prose as input. read_round_file gathers the catch-up keys, and yearly_verified_savings
 * narrows the text step by step: phrase, rest of the line, first bold part, first figure. The two
 * row readers expect a header and row already split into cells, plus the index of the naming
 * column. Text that does not fit gives none or an empty field, so callers need no error handling
 * beyond that.
 */
#include "decisions/money_round/round_file.h"

#include <utility>

#include <unicode/utf8.h>

#include "decisions/money_round/money_dates.h"
#include "decisions/money_round/money_text.h"
#include "text/case.h"
#include "text/char_class.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

// Double quotes go before single ones, so "'b'" inside double quotes is fully unwrapped, while
// double quotes inside single ones remain.
std::string_view strip_quotes(std::string_view piece) {
  while (piece.starts_with('"')) piece.remove_prefix(1);
  while (piece.ends_with('"')) piece.remove_suffix(1);
  while (piece.starts_with('\'')) piece.remove_prefix(1);
  while (piece.ends_with('\'')) piece.remove_suffix(1);
  return piece;
}

// Negative values stand for the end of the text or an invalid byte. They count as no word
// character, so a date at either edge of the text is still recognised.
bool is_word_character(UChar32 c) {
  return c >= 0 && (c == '_' || text::is_alphabetic(static_cast<char32_t>(c)) ||
                    text::is_numeric(static_cast<char32_t>(c)));
}

// Whether `at` starts "DDDD-DD-DD".
bool date_shape_at(std::string_view text, std::size_t at) {
  if (at + 10 > text.size()) return false;
  for (std::size_t i = 0; i < 10; ++i) {
    const char c = text[at + i];
    if ((i == 4 || i == 7) ? c != '-' : !text::is_ascii_digit(c)) return false;
  }
  return true;
}

// The character at `at` and the index after it; an invalid byte counts as one character.
std::pair<UChar32, std::size_t> character_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return {U_SENTINEL, at};
  auto i = static_cast<int32_t>(at);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  return {c, static_cast<std::size_t>(i)};
}

// Only the character is needed, so the index that U8_PREV moves back is dropped.
UChar32 character_before(std::string_view text, std::size_t at) {
  if (at == 0) return U_SENTINEL;
  auto i = static_cast<int32_t>(at);
  UChar32 c;
  U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, i, c);
  return c;
}

}  // namespace

std::optional<RoundMode> parse_round_mode(std::string_view text) {
  const std::string_view word = text::trim(text);
  if (word == "all") return RoundMode::all;
  if (word == "reports") return RoundMode::reports;
  return std::nullopt;
}

std::vector<std::string> read_skill_changes(std::string_view text) {
  const std::string value = front_matter_key_values(text, "skill_changes").value_or("");
  // The value is cut at the first "#", even with a single blank before it, which the front matter
  // reader would keep. "[a, 'b'] # note" therefore gives a and b. Without a "#" the cut keeps
  // everything.
  std::string_view list = text::trim(std::string_view(value).substr(0, value.find('#')));
  while (list.starts_with('[')) list.remove_prefix(1);
  while (list.ends_with(']')) list.remove_suffix(1);
  std::vector<std::string> ids;
  for (std::string_view piece : split_on(list, ',')) {
    // The second trim removes blanks that stood inside the quotes.
    const std::string_view id = text::trim(strip_quotes(text::trim(piece)));
    if (!id.empty()) ids.emplace_back(id);
  }
  return ids;
}

std::optional<RoundFile> read_round_file(std::string_view text) {
  auto release = front_matter_key_values(text, "release");
  if (!release || release->empty()) return std::nullopt;
  const auto mode = front_matter_key_values(text, "mode");
  // A missing or unknown mode leaves the field empty and does not reject the file; only the
  // release is required.
  return RoundFile{*std::move(release), read_skill_changes(text),
                   mode ? parse_round_mode(*mode) : std::nullopt};
}

// Pieces at odd positions stand after an opening marker. "**€1,240 a year**" gives an empty piece,
// the bold text and another empty piece, so a closed bold part needs at least three pieces.
std::vector<std::string> split_on_bold_markers(std::string_view line) {
  std::vector<std::string> pieces;
  while (true) {
    const auto at = line.find("**");
    pieces.emplace_back(line.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    line.remove_prefix(at + 2);
  }
}

// The run starts at a digit, so a sign in front is not read and the result is never negative.
// "€1,240 a year" gives "1,240", which loses its lone separator and reads as 124000 cents.
std::optional<std::int64_t> phrase_amount_cents(std::string_view text) {
  const auto start = text.find_first_of("0123456789");
  if (start == std::string_view::npos) return std::nullopt;
  const auto end = text.find_first_not_of("0123456789,.", start);
  std::string figure(
      text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
  // People write "€1,240" for a thousand and more: a lone separator before exactly three digits
  // groups them. The ledger's cells keep the amount reader's rule.
  const auto separator = figure.find_first_of(",.");
  if (separator != std::string::npos && figure.find_first_of(",.", separator + 1) == std::string::npos &&
      figure.size() - separator - 1 == 3)
    figure.erase(separator, 1);
  return parse_money_amount_cents(figure);
}

std::optional<std::int64_t> yearly_verified_savings(std::string_view text) {
  const auto at = find_savings_phrase(text);
  if (!at) return std::nullopt;
  // The phrase is matched by ASCII case only, so the match has the same length as the constant and
  // this offset lands right after it. The rest is then cut at the line feed so that bold text on a
  // later line is not taken for the total.
  std::string_view rest = text.substr(*at + kSavingsTotalPhrase.size());
  rest = rest.substr(0, rest.find('\n'));
  const auto pieces = split_on_bold_markers(rest);
  if (pieces.size() < 3) return std::nullopt;
  const std::string_view bold = text::trim(pieces[1]);
  // A total without "year" in the bold part is refused, since it could cover some other period.
  if (text::to_lower(bold).find("year") == std::string::npos) return std::nullopt;
  const auto cents = phrase_amount_cents(bold);
  if (!cents || *cents <= 0) return std::nullopt;
  return cents;
}

std::optional<CommitmentRow> read_commitment_row(const std::vector<std::string>& header,
                                                 const std::vector<std::string>& row, std::size_t index) {
  // A row may be shorter than the header; a missing cell reads as empty and ends in none below.
  const std::string_view cell = index < row.size() ? text::trim(row[index]) : std::string_view();
  CommitmentRow out;
  const auto target = cell.find("](");
  // In "[Gym](gym.md)" target is 4 and the size 13, so the name is the 3 bytes from 1 and the link
  // the 6 bytes from 6. The final ")" is checked first, which keeps the link length from going
  // below zero.
  if (cell.starts_with('[') && cell.ends_with(')') && target != std::string_view::npos) {
    out.name = strip_emphasis_markers(cell.substr(1, target - 1));
    out.link = std::string(cell.substr(target + 2, cell.size() - target - 3));
  } else {
    out.name = strip_emphasis_markers(cell);
  }
  // Checked after the markers are stripped, so a cell of only "**" also counts as nameless.
  if (out.name.empty()) return std::nullopt;
  // An amount that does not read leaves yearly_cents empty, and the row is still returned.
  out.yearly_cents = parse_money_amount_cents(cell_by_header(header, row, "\xE2\x82\xAC/year"));
  out.cadence = cell_by_header(header, row, "cadence");
  out.last_seen = cell_by_header(header, row, "last seen");
  out.recoverable = cell_by_header(header, row, "recoverable");
  out.status = strip_emphasis_markers(cell_by_header(header, row, "status"));
  return out;
}

std::optional<SourceRow> read_source_row(const std::vector<std::string>& header,
                                         const std::vector<std::string>& row, std::size_t index,
                                         std::string_view language) {
  SourceRow out;
  out.name = index < row.size() ? row[index] : std::string();
  if (out.name.empty() || out.name.starts_with("\xE2\x80\x94")) return std::nullopt;
  out.rows = blank_if_dash(cell_by_header(header, row, "rows"));
  if (out.rows == "0") return std::nullopt;
  const std::string window = blank_if_dash(cell_by_header(header, row, "window"));
  std::vector<std::string> dates;
  // Copies the window into the label and swaps each date for its short form. Both branches move at
  // forward, so the loop ends.
  for (std::size_t at = 0; at < window.size();) {
    // A date must stand alone: in "12024-05-03" or "2024-05-03T10" a digit or letter touches it,
    // so the text is copied unchanged.
    if (date_shape_at(window, at) && !is_word_character(character_before(window, at)) &&
        !is_word_character(character_at(window, at + 10).first)) {
      const std::string date = window.substr(at, 10);
      out.window_label += short_date_label(date, language);
      dates.push_back(date);
      at += 10;
      continue;
    }
    // Stepping by whole characters keeps multi-byte text, such as a dash between two dates, intact
    // in the label.
    const std::size_t next = character_at(window, at).second;
    out.window_label.append(window, at, next - at);
    at = next;
  }
  // First and last follow the order in the text, not the calendar. A single date fills only
  // first_date, and with three the middle one appears just in the label.
  if (!dates.empty()) out.first_date = dates.front();
  if (dates.size() >= 2) out.last_date = dates.back();
  out.status = cell_by_header(header, row, "status");
  return out;
}

}  // namespace tavrin::decisions
