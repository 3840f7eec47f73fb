#include "services/favour_ask/money_guard.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "text/char_class.h"

namespace tavrin::services {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// The money amount after a currency sign at `after`: the run of digits, blanks, commas and full
// stops, trimmed to begin and end with a digit.
std::string_view amount_after(std::string_view text, std::size_t after) {
  std::size_t end = after;
  while (end < text.size() &&
         (text::is_ascii_digit(text[end]) || is_blank(text[end]) || text[end] == ',' || text[end] == '.'))
    ++end;
  auto run = text.substr(after, end - after);
  while (!run.empty() && !text::is_ascii_digit(run.front())) run.remove_prefix(1);
  while (!run.empty() && !text::is_ascii_digit(run.back())) run.remove_suffix(1);
  return run;
}

std::optional<std::string> money_refusal(std::string_view ask) {
  constexpr std::string_view kSigns[] = {"$", "\xC2\xA3", "\xE2\x82\xAC"};  // $, £, €
  for (std::size_t i = 0; i < ask.size(); ++i) {
    for (auto sign : kSigns) {
      if (ask.substr(i, sign.size()) != sign) continue;
      const auto amount = amount_after(ask, i + sign.size());
      const bool euro_one = sign == kSigns[2] && amount == "1";
      if (!amount.empty() && !euro_one)
        return fmt::format(
            "This ask contains a money amount ({}{}). Never put a figure from the user's books in a favour "
            "ask "
            "\xE2\x80\x94 you have just read their bank statements, and pricing them from what you saw there "
            "is the "
            "one thing that would make this product untrustworthy. Remove it and ask again.",
            sign, amount);
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::int64_t> numbers_in_text(std::string_view text) {
  std::vector<std::int64_t> out;
  for (std::size_t i = 0; i < text.size();) {
    if (!text::is_ascii_digit(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && text::is_ascii_digit(text[end])) ++end;
    std::int64_t value = 0;
    if (auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + end, value); ec == std::errc{})
      out.push_back(value);
    i = end;
  }
  return out;
}

std::optional<std::string> reject_ask_with_money_amount(std::string_view ask, const Facts& facts,
                                                        std::string_view period) {
  if (auto refusal = money_refusal(ask)) return refusal;
  std::vector<std::int64_t> allowed = {1,
                                       facts.questions_asked,
                                       facts.transactions,
                                       facts.found_in_photos,
                                       facts.missing_evidence,
                                       facts.dropped_candidates};
  if (facts.days) allowed.push_back(*facts.days);
  for (auto n : numbers_in_text(period)) allowed.push_back(n);
  for (auto n : numbers_in_text(ask))
    if (std::find(allowed.begin(), allowed.end(), n) == allowed.end())
      return fmt::format(
          "This ask uses the figure {}, which is not in the fact block you were given and not part of the "
          "period. "
          "The app is showing the user those exact figures on the same screen, so a number of yours that "
          "disagrees reads as the app lying. Use only what you were told, or say it without a number.",
          n);
  return std::nullopt;
}

}  // namespace tavrin::services
