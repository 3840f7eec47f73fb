/*
 * Picks the period to propose next from today's date and the keys that already have a run, then
 * words that proposal. Keys are plain text, and the zero-padded four-digit year and two-digit
 * month make keys of one granularity sort by time, which the comparisons here rely on. The
 * greatest known key sets the granularity; its successor is offered if it has ended, otherwise the
 * period holding today. The wording functions work from the chosen key, kind and day count, so
 * they need no date.
 */
#include "decisions/period_close/opening_period.h"

#include <algorithm>

#include <fmt/format.h>

#include "decisions/other_editions/naf_records/record_words.h"
#include "decisions/period_close/period_label.h"
#include "text/truncate.h"

namespace tavrin::decisions {
namespace {

using timefmt::Date;

// The key after `latest`, when it reads at its granularity.
std::optional<std::string> next_period_key(std::string_view latest, PeriodGranularity granularity) {
  const auto pieces = split_text(latest, "-");
  const auto year = parse_signed(pieces[0]);
  if (!year) return std::nullopt;
  switch (granularity) {
    case PeriodGranularity::year:
      if (pieces.size() != 1) return std::nullopt;
      return fmt::format("{:04}", *year + 1);
    case PeriodGranularity::quarter: {
      if (pieces.size() != 2 || !pieces[1].starts_with('Q')) return std::nullopt;
      const auto q = parse_signed(pieces[1].substr(1));
      if (!q || *q < 1 || *q > 4) return std::nullopt;
      // The last quarter rolls into the next year: "2026-Q4" gives "2027-Q1", while "2026-Q2"
      // gives "2026-Q3".
      return *q == 4 ? fmt::format("{:04}-Q1", *year + 1) : fmt::format("{:04}-Q{}", *year, *q + 1);
    }
    case PeriodGranularity::month: {
      if (pieces.size() != 2) return std::nullopt;
      const auto m = parse_signed(pieces[1]);
      if (!m || *m < 1 || *m > 12) return std::nullopt;
      return *m == 12 ? fmt::format("{:04}-01", *year + 1) : fmt::format("{:04}-{:02}", *year, *m + 1);
    }
  }
  // Each case above returns, so only a value outside the enum gets here.
  return std::nullopt;
}

Date last_day_of_period(const Date& today, PeriodGranularity granularity) {
  int month = today.month;
  // Month 5: (5 - 1) / 3 is 1, and (1 + 1) * 3 gives 6, the quarter's last month.
  if (granularity == PeriodGranularity::quarter) month = ((today.month - 1) / 3 + 1) * 3;
  if (granularity == PeriodGranularity::year) month = 12;
  return {today.year, month, timefmt::days_in_month(today.year, month)};
}

std::string opening_label(const OpeningPeriod& period) {
  return period_display_label(period.key, true);
}

}  // namespace

PeriodGranularity period_key_granularity(std::string_view key) {
  // A sign counts as a character, so "+202" is a year.
  if (text::char_count(key) == 4 && parse_signed(key)) return PeriodGranularity::year;
  if (key.find("-Q") != std::string_view::npos) return PeriodGranularity::quarter;
  return PeriodGranularity::month;
}

std::string period_key_for_date(const Date& date, PeriodGranularity granularity) {
  switch (granularity) {
    case PeriodGranularity::month:
      return fmt::format("{:04}-{:02}", date.year, date.month);
    case PeriodGranularity::quarter:
      return fmt::format("{:04}-Q{}", date.year, (date.month - 1) / 3 + 1);
    case PeriodGranularity::year:
      break;
  }
  return fmt::format("{:04}", date.year);
}

std::optional<std::string> previous_period_key(const Date& date, PeriodGranularity granularity) {
  // The month arithmetic below needs a month from 1 to 12.
  if (!timefmt::is_valid(date)) return std::nullopt;
  Date before = date;
  switch (granularity) {
    case PeriodGranularity::month:
      // Day 1 exists in each month, so 31 May steps back to 1 April and not to 31 April. The key
      // leaves the day out anyway.
      before = date.month == 1 ? Date{date.year - 1, 12, 1} : Date{date.year, date.month - 1, 1};
      break;
    case PeriodGranularity::quarter: {
      // August: (8 - 1) / 3 * 3 + 1 is 7, the quarter's first month; 7 - 3 is April, so the result
      // is Q2.
      const int first = (date.month - 1) / 3 * 3 + 1;
      before = first == 1 ? Date{date.year - 1, 10, 1} : Date{date.year, first - 3, 1};
      break;
    }
    case PeriodGranularity::year:
      before = Date{date.year - 1, 1, 1};
      break;
  }
  return period_key_for_date(before, granularity);
}

std::optional<OpeningPeriod> opening_period(const Date& today, const std::vector<std::string>& known_keys) {
  using Kind = OpeningPeriod::Kind;
  // No key means no granularity to follow, so months are assumed.
  if (known_keys.empty()) {
    auto ended = previous_period_key(today, PeriodGranularity::month);
    if (!ended) return std::nullopt;
    return OpeningPeriod{Kind::just_ended, *std::move(ended), 0};
  }
  const std::string* latest = &known_keys.front();
  // This compares text, not dates: "2026-Q1" beats "2026-12" because 'Q' sorts after the digits,
  // and "2026" loses to both as their prefix.
  for (const std::string& key : known_keys)
    if (key >= *latest) latest = &key;
  const PeriodGranularity granularity = period_key_granularity(*latest);
  if (const auto ended = previous_period_key(today, granularity)) {
    const auto next = next_period_key(*latest, granularity);
    // On 14 May with latest "2026-03", next and ended are both "2026-04", so April is offered.
    // With latest "2026-04", next is "2026-05", which has not ended, and the current month follows
    // below. After a longer gap the earliest period past the latest key is offered, not the one
    // that ended last.
    if (next && *next <= *ended && std::ranges::find(known_keys, *next) == known_keys.end())
      return OpeningPeriod{Kind::not_started, *next, 0};
  }
  // A date that does not exist only skipped the block above, so it must be stopped here before
  // days are counted.
  if (!timefmt::is_valid(today)) return std::nullopt;
  const std::int64_t days =
      timefmt::days_since_epoch(last_day_of_period(today, granularity)) - timefmt::days_since_epoch(today);
  return OpeningPeriod{Kind::closes, period_key_for_date(today, granularity),
                       std::max<std::int64_t>(days, 0)};
}

std::string opening_period_line(const OpeningPeriod& period) {
  const std::string label = opening_label(period);
  switch (period.kind) {
    case OpeningPeriod::Kind::just_ended:
      return label +
             " has just ended, so I'd start there. Say the word if it should be a different month, a "
             "quarter, or a year \xE2\x80\x94 or somewhere further back.";
    case OpeningPeriod::Kind::not_started:
      return label + " has ended, and I haven't started on it yet.";
    case OpeningPeriod::Kind::closes:
      break;
  }
  const std::string when = period.days == 0   ? " closes today."
                           : period.days == 1 ? " closes tomorrow."
                                              : fmt::format(" closes in {} days.", period.days);
  return label + when + " Start it whenever you're ready.";
}

std::string start_period_label(const OpeningPeriod& period) {
  return "Start " + opening_label(period);
}

}  // namespace tavrin::decisions
