/*
 * Sorts period texts into kinds and builds everything else on that answer: the months a period
 * covers, its label and the list of periods to offer. period_kind and parse_rolling_period call
 * each other, the first to try a text as a rolling window, the second to check that the window
 * ends in a month. Months are not range-checked when the kind is decided, so the label code clamps
 * them later. The functions share no state and work on their arguments alone.
 */
#include "decisions/money_chart/money_periods.h"

#include <algorithm>
#include <functional>
#include <map>

#include <fmt/format.h>

#include "decisions/i18n/date_patterns.h"
#include "decisions/i18n/plural_text.h"
#include "decisions/money_round/money_dates.h"
#include "decisions/other_editions/naf_records/record_words.h"
#include "text/truncate.h"
#include "time/strftime.h"

namespace tavrin::decisions {
namespace {

// The last two characters of a month text as a month 1 to 12: unreadable gives 1.
int clamped_month(std::string_view month_text) {
  // Both callers have already found the text to be of kind month, thus seven bytes long; substr
  // would throw on a text shorter than two.
  const auto month = parse_signed(month_text.substr(month_text.size() - 2));
  if (!month || *month < 1) return 1;
  return *month > 12 ? 12 : static_cast<int>(*month);
}

std::string year_month_text(std::int64_t year, std::int64_t month) {
  return fmt::format("{:04}-{:02}", year, month);
}

}  // namespace

PeriodKind period_kind(std::string_view text) {
  using Kind = PeriodKind::Kind;
  // Counts characters, not bytes, so the month test below also asks for seven bytes before it
  // indexes into the text.
  const std::size_t length = text::char_count(text);
  // A sign counts as one of the four characters: "+202" is a year.
  if (length == 4 && parse_signed(text)) return {Kind::year, 0};
  if (length == 7 && text.size() == 7 && text[4] == '-' && parse_signed(text.substr(0, 4)) &&
      parse_signed(text.substr(5)))
    return {Kind::month, 0};
  // Only the year part has to be a number; what follows the Q is not checked here, so "2026-Q9" is
  // a quarter too.
  if (length == 7 && text.substr(4).starts_with("-Q") && parse_signed(text.substr(0, 4)))
    return {Kind::quarter, 0};
  // Comes last because it is the only test that recurses. Each round drops at least the "m-" from
  // the text, so the recursion ends.
  if (const auto rolling = parse_rolling_period(text)) return {Kind::rolling, rolling->first};
  return {Kind::other, 0};
}

std::optional<std::pair<int, std::string>> parse_rolling_period(std::string_view text) {
  const auto cut = text.find("m-");
  if (cut == std::string_view::npos) return std::nullopt;
  const auto months = parse_signed(text.substr(0, cut));
  const std::string_view end = text.substr(cut + 2);
  // The end must itself be a month, which rules out "12m-2026" (ends in a year) and
  // "12m-12m-2026-05" (ends in another window).
  if (!months || *months < 2 || *months > 36 || period_kind(end).kind != PeriodKind::Kind::month)
    return std::nullopt;
  return std::pair{static_cast<int>(*months), std::string(end)};
}

bool is_not_rolling_period(std::string_view text) {
  return !parse_rolling_period(text);
}

std::optional<std::string> next_other_rolling_period(const std::vector<std::string>& texts,
                                                     const std::optional<std::string>& except) {
  // Compares the texts as written, not the parsed windows: with "12m-2026-05" as the exception,
  // "+12m-2026-05" would still be returned.
  for (const std::string& text : texts)
    if (parse_rolling_period(text) && (!except || text != *except)) return text;
  return std::nullopt;
}

std::vector<std::string> periods_of_same_kind(const std::vector<std::string>& texts, const PeriodKind& kind) {
  std::vector<std::string> out;
  // Without this return, two unrelated texts of kind other would compare equal and all such texts
  // would be collected.
  if (kind.kind == PeriodKind::Kind::other) return out;
  for (const std::string& text : texts)
    if (period_kind(text) == kind) out.push_back(text);
  return out;
}

std::string english_period_label(std::string_view period) {
  switch (const PeriodKind kind = period_kind(period); kind.kind) {
    case PeriodKind::Kind::month:
      return fmt::format("{} {}", timefmt::month_name(clamped_month(period)), period.substr(0, 4));
    case PeriodKind::Kind::quarter:
      return fmt::format("{} {}", period.substr(5), period.substr(0, 4));
    case PeriodKind::Kind::rolling: {
      // Dereferenced below without a check, since period_kind answers rolling only when this same
      // parse succeeds. The nested label call goes one level deep, because the end is a month.
      const auto rolling = parse_rolling_period(period);
      return fmt::format("{} months to {}", rolling->first, english_period_label(rolling->second));
    }
    default:
      return std::string(period);
  }
}

std::vector<std::string> months_of_period(std::string_view period) {
  std::vector<std::string> months;
  switch (period_kind(period).kind) {
    case PeriodKind::Kind::month:
      months.emplace_back(period);
      break;
    case PeriodKind::Kind::quarter: {
      // A last character that is not a digit counts as quarter 1.
      const auto q = parse_signed(period.substr(period.size() - 1)).value_or(1);
      // Quarter 2 runs from 3*2-2 = 4 to 6. The quarter is not limited to 4, so 7 gives months 19
      // to 21.
      for (std::int64_t m = 3 * q - 2; m <= 3 * q; ++m)
        months.push_back(fmt::format("{}-{:02}", period.substr(0, 4), m));
      break;
    }
    case PeriodKind::Kind::year:
      for (int m = 1; m <= 12; ++m) months.push_back(fmt::format("{}-{:02}", period, m));
      break;
    case PeriodKind::Kind::rolling: {
      const auto rolling = parse_rolling_period(period);
      const std::string_view end = rolling->second;
      const std::int64_t y = parse_signed(end.substr(0, 4)).value_or(0);
      const std::int64_t m = parse_signed(end.substr(5)).value_or(1);
      // Counts k down so that the oldest month comes first and the end month last.
      for (std::int64_t k = rolling->first - 1; k >= 0; --k) {
        // Months are numbered from year 0 to cross year borders by plain arithmetic. For
        // "3m-2026-02" and k = 2, u = 24312 + 1 - 2 = 24311, which is year 2025 and month 24311 -
        // 24300 + 1 = 12.
        const std::int64_t u = 12 * y + (m - 1) - k;
        // C++ division rounds toward zero, so a negative u is rounded down by hand: -1 gives year
        // -1 and month 12, not year 0.
        const std::int64_t year = u >= 0 ? u / 12 : -((-u + 11) / 12);
        months.push_back(year_month_text(year, u - 12 * year + 1));
      }
      break;
    }
    default:
      break;
  }
  return months;
}

std::string money_period_label(std::string_view period, const UiLocale& locale) {
  const PeriodKind kind = period_kind(period);
  if (kind.kind == PeriodKind::Kind::rolling) {
    const auto rolling = parse_rolling_period(period);
    // The end month is put into the locale's words first and then inserted into the plural text,
    // which is chosen by the window length.
    return plural_count_text("money", "period_rolling", rolling->first,
                             {{"month", money_period_label(rolling->second, locale)}}, locale);
  }
  if (kind.kind == PeriodKind::Kind::month) {
    // If the language yields no pattern text, control falls through to the English label. Quarters
    // and years always take that path, so German also shows "Q2 2026".
    if (auto label =
            format_date_pattern(locale.language, static_cast<int>(DatePattern::wide_month_year),
                                parse_signed(period.substr(0, 4)).value_or(0), clamped_month(period), 1))
      return *std::move(label);
  }
  return english_period_label(period);
}

std::vector<std::string> offered_periods(const std::vector<std::string>& file_names) {
  std::vector<std::string> names;
  for (const std::string& file : file_names)
    if (file.ends_with(".md")) names.push_back(file.substr(0, file.size() - 3));

  std::map<int, std::string, std::greater<>> rolling;  // longest window first
  for (const std::string& name : names) {
    const auto parsed = parse_rolling_period(name);
    if (!parsed) continue;
    // One entry per window length. A later name replaces it only if its end month is strictly
    // greater as text, so "12m-2026-05" displaces "12m-2026-04" and on a tie the first file stays.
    auto [at, added] = rolling.try_emplace(parsed->first, name);
    if (!added && parsed->second > parse_rolling_period(at->second)->second) at->second = name;
  }
  std::vector<std::string> out;
  for (auto& [months, name] : rolling) out.push_back(name);
  for (const auto kind : {PeriodKind::Kind::month, PeriodKind::Kind::quarter, PeriodKind::Kind::year}) {
    std::vector<std::string> of_kind;
    for (const std::string& name : names)
      if (period_kind(name).kind == kind) of_kind.push_back(name);
    // Descending text order is newest first as long as years are written with four plain digits.
    std::ranges::sort(of_kind, std::greater<>());
    std::ranges::move(of_kind, std::back_inserter(out));
  }
  return out;
}

}  // namespace tavrin::decisions
