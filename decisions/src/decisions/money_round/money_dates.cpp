/*
 * Reads year-month-day texts and turns them into labels or day numbers, with readers of differing
 * strictness. split_ymd accepts loosely written dates and feeds the labels that take a language;
 * the others work on fixed byte positions or on the first ten bytes. Labels in a language try its
 * pattern first and fall back to an English form. Nothing is kept between calls.
 */
#include "decisions/money_round/money_dates.h"

#include <vector>

#include <fmt/format.h>

#include "decisions/i18n/date_patterns.h"
#include "decisions/money_round/money_text.h"
#include "decisions/money_round/name_and_date_text.h"
#include "decisions/other_editions/naf_records/record_words.h"
#include "text/char_class.h"
#include "time/civil.h"
#include "time/strftime.h"

namespace tavrin::decisions {
namespace {

// UTF-8 continuation bytes have 10 as their top two bits, so a cut before such a byte would split
// a character. The end of the text counts as a clean cut.
bool inside_character(std::string_view text, std::size_t at) {
  return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// One or two ASCII digits, or "+" and one digit: the month and day fields of a date.
std::optional<int> two_digit_field(std::string_view field) {
  // The field must be exactly two bytes: "05" gives 5, "+3" gives 3, "-3" gives none.
  if (field.size() != 2) return std::nullopt;
  if (field[0] == '+')
    return text::is_ascii_digit(field[1]) ? std::optional<int>(field[1] - '0') : std::nullopt;
  if (!text::is_ascii_digit(field[0]) || !text::is_ascii_digit(field[1])) return std::nullopt;
  return (field[0] - '0') * 10 + (field[1] - '0');
}

// `field` must not be empty, since its first byte is read unchecked. The caller passes four bytes,
// so the value cannot overflow; a sign uses up one of them: "+026" gives 26 and "-026" gives -26.
std::optional<int> year_field(std::string_view field) {
  const bool signed_year = field[0] == '+' || field[0] == '-';
  int value = 0;
  for (char c : field.substr(signed_year ? 1 : 0)) {
    if (!text::is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return field[0] == '-' ? -value : value;
}

}  // namespace

std::optional<std::int64_t> ymd_day_number(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int fields[3] = {0, 0, 0};
  // The two dashes move `field` on, so "2024-02-29" fills {2024, 2, 29}.
  for (std::size_t i = 0, field = 0; i < 10; ++i) {
    if (i == 4 || i == 7) {
      ++field;
      continue;
    }
    if (!text::is_ascii_digit(text[i])) return std::nullopt;
    fields[field] = fields[field] * 10 + (text[i] - '0');
  }
  const timefmt::Date day{fields[0], fields[1], fields[2]};
  // Digits alone would let "2025-02-29" through, so the calendar check must come before the day is
  // counted.
  if (!timefmt::is_valid(day)) return std::nullopt;
  return timefmt::days_since_epoch(day);
}

std::optional<YmdParts> split_ymd(std::string_view text) {
  std::vector<std::string_view> pieces;
  // Dropping empty pieces also swallows a leading dash: "-2026-03-05" has the year "2026". As "-"
  // is the separator, no piece carries a minus and the day cannot be negative.
  for (std::string_view piece : split_on(text, '-'))
    if (!piece.empty()) pieces.push_back(piece);
  if (pieces.size() != 3) return std::nullopt;
  const auto month = parse_signed(pieces[1]);
  const auto day = parse_signed(pieces[2]);
  if (!month || !day || *month < 1 || *month > 12) return std::nullopt;
  return YmdParts{std::string(pieces[0]), *month, *day};
}

std::optional<std::string> format_date_pattern(std::string_view language, int slot, std::int64_t year,
                                               std::int64_t month, std::int64_t day) {
  if (month < 1 || month > 12) return std::nullopt;
  const auto pattern = locale_date_pattern(language, slot);
  const CldrMonthNames* names = cldr_month_names(language);
  // Callers with an English form take none as the sign to use it.
  if (!pattern || !names) return std::nullopt;
  return write_date_pattern(*pattern, *names, year, month, day);
}

std::optional<std::string> localized_date_label(std::string_view date, int slot, std::string_view language) {
  const auto parts = split_ymd(date);
  if (!parts) return std::nullopt;
  return format_date_pattern(language, slot, parse_signed(parts->year).value_or(2000), parts->month,
                             parts->day);
}

std::string short_date_label(std::string_view date, std::string_view language) {
  const auto parts = split_ymd(date);
  if (!parts) return std::string(date);
  // The date has already read, so none here means the language has no pattern. The English form
  // copies the year as written: "x-03-05" gives "5 Mar x", where a pattern would write 2000.
  if (auto label = localized_date_label(date, static_cast<int>(DatePattern::day_short_month_year), language))
    return *std::move(label);
  return fmt::format("{} {} {}", parts->day, english_short_month(static_cast<int>(parts->month)),
                     parts->year);
}

std::string day_month_long_label(std::string_view date, std::string_view language) {
  const auto parts = split_ymd(date);
  if (!parts) return std::string(date);
  if (auto label = localized_date_label(date, static_cast<int>(DatePattern::day_wide_month), language))
    return *std::move(label);
  return fmt::format("{} {}", parts->day, timefmt::month_name(static_cast<int>(parts->month)));
}

std::string day_month_label(std::string_view date) {
  const auto parts = split_ymd(date);
  if (!parts) return std::string(date);
  return fmt::format("{} {}", parts->day, english_short_month(static_cast<int>(parts->month)));
}

std::optional<std::string> iso_date_label(std::string_view text) {
  if (text.size() < 10 || inside_character(text, 10)) return std::nullopt;
  const auto pieces = split_on(text.substr(0, 10), '-');
  // Pieces after the third are ignored, and the year piece is copied into the label without being
  // read as a number.
  if (pieces.size() < 3 || pieces[1].empty() || pieces[2].empty()) return std::nullopt;
  const auto month = parse_unsigned(pieces[1]);
  const auto day = parse_unsigned(pieces[2]);
  if (!month || *month < 1 || *month > 12 || !day || *day > UINT32_MAX) return std::nullopt;
  return fmt::format("{} {} {}", *day, english_short_month(static_cast<int>(*month)), pieces[0]);
}

std::string date_label_within_year(std::string_view date, std::string_view reference) {
  // The length is tested first, since bytes 4 and 7 are then read directly. Anything after the
  // tenth byte is ignored.
  if (date.size() < 10 || inside_character(date, 10) || date[4] != '-' || date[7] != '-')
    return std::string(date);
  const auto year = year_field(date.substr(0, 4));
  const auto month = two_digit_field(date.substr(5, 2));
  const auto day = two_digit_field(date.substr(8, 2));
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::string(date);
  const std::string_view name = english_short_month(*month);
  // Compares the bytes, not the numbers: "+026" and "0026" count as different years. A reference
  // under four bytes also leads to the label with the year.
  if (reference.size() >= 4 && reference.substr(0, 4) == date.substr(0, 4))
    return fmt::format("{} {}", *day, name);
  return fmt::format("{} {} {}", *day, name, *year);
}

}  // namespace tavrin::decisions
