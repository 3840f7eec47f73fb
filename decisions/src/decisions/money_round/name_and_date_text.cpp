/*
 * Turns names into file-name slugs and ISO-like dates into short English labels. The slug is made
 * in two passes, first mapping each character to one output byte, then folding and trimming the
 * dashes. The date label checks the shape and ranges before it formats, and hands back the input
 * text when a check fails. The functions keep no state.
 */
#include "decisions/money_round/name_and_date_text.h"

#include <array>
#include <optional>

#include <fmt/format.h>
#include <unicode/utf8.h>

#include "text/case.h"
#include "text/char_class.h"

namespace tavrin::decisions {
namespace {

// Empty text gives 0, and a sign or blank gives none. The callers pass two or four characters,
// which keeps the value well within an int.
std::optional<int> digits(std::string_view text) {
  int value = 0;
  for (char c : text) {
    if (!text::is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::string slug_from_name(std::string_view name) {
  std::string dashed;
  dashed.reserve(name.size());
  const auto* p = reinterpret_cast<const uint8_t*>(name.data());
  const auto length = static_cast<int32_t>(name.size());
  int32_t i = 0;
  while (i < length) {
    const char c = name[static_cast<std::size_t>(i)];
    UChar32 code;
    // c is the first byte of the character, while U8_NEXT moves i past all its bytes. A multi-byte
    // character therefore gives one "-", not one per byte.
    U8_NEXT(p, i, length, code);  // one step per character (or per stray byte)
    if ((c >= 'a' && c <= 'z') || text::is_ascii_digit(c) || c == '_') {
      dashed += c;
    } else if (c >= 'A' && c <= 'Z') {
      dashed += text::ascii_lower(c);
    } else {
      dashed += '-';
    }
  }
  std::string out;
  out.reserve(dashed.size());
  // "Åsa Öberg" arrives as "-sa--berg", becomes "-sa-berg" here and loses its leading dash below.
  for (char c : dashed)
    if (c != '-' || out.empty() || out.back() != '-') out += c;
  const auto first = out.find_first_not_of('-');
  if (first == std::string::npos) return {};
  const auto last = out.find_last_not_of('-');
  return out.substr(first, last - first + 1);
}

std::string_view english_short_month(int month) {
  static constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 1 && month <= 12 ? kMonths[static_cast<std::size_t>(month - 1)] : std::string_view();
}

std::string english_date_label(std::string_view date, std::string_view today) {
  // The length is checked first because the bytes at 4 and 7 are read next. Anything after the
  // tenth byte, such as a time, is left out of the label.
  if (date.size() < 10 || date[4] != '-' || date[7] != '-') return std::string(date);
  const auto year = digits(date.substr(0, 4));
  const auto month = digits(date.substr(5, 2));
  const auto day = digits(date.substr(8, 2));
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::string(date);
  const std::string_view name = english_short_month(static_cast<int>(*month));
  // When today has fewer than four bytes the year is shown. Day is a number by now, so "03" prints
  // as 3.
  if (today.size() >= 4 && date.substr(0, 4) == today.substr(0, 4)) return fmt::format("{} {}", *day, name);
  return fmt::format("{} {} {}", *day, name, *year);
}

}  // namespace tavrin::decisions
