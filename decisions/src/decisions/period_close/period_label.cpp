/*
 * Turns a period key into the name a person reads, and a run's state word into a status. Neither
 * reports an error: text that fits no known form comes back as text, and an absent or unknown word
 * counts as in progress.
 */
#include "decisions/period_close/period_label.h"

#include <fmt/format.h>

#include "decisions/other_editions/naf_records/record_words.h"
#include "text/case.h"
#include "text/trim.h"
#include "text/truncate.h"
#include "time/strftime.h"

namespace tavrin::decisions {

std::string period_display_label(std::string_view period, bool month_only) {
  const std::string_view t = text::trim(period);
  if (t.empty()) return std::string(period);
  if (text::char_count(t) == 4 && parse_signed(t)) return std::string(t);
  const auto dash = t.find('-');
  // A second dash means a full date such as "2026-05-01", which is not a period.
  if (dash == std::string_view::npos || t.find('-', dash + 1) != std::string_view::npos)
    return std::string(t);
  const std::string_view head = t.substr(0, dash);
  const std::string_view tail = t.substr(dash + 1);
  const auto year = text::char_count(head) == 4 ? parse_signed(head) : std::nullopt;
  if (!year) return std::string(t);
  if (tail.size() > 1 && (tail[0] == 'Q' || tail[0] == 'q')) {
    // A quarter out of range falls through to the month test, where "Q5" is no number, so
    // "2026-Q5" comes back as it is.
    if (const auto q = parse_signed(tail.substr(1)); q && *q >= 1 && *q <= 4)
      return fmt::format("Q{} {}", *q, *year);
  }
  const auto month = parse_signed(tail);
  if (!month || *month < 1 || *month > 12) return std::string(t);
  const std::string_view name = timefmt::month_name(static_cast<int>(*month));
  return month_only ? std::string(name) : fmt::format("{} {}", name, *year);
}

CloseRunStatus parse_close_run_status(const std::optional<std::string>& status) {
  if (!status) return CloseRunStatus::in_progress;
  const std::string word = text::to_lower(*status);
  if (word == "review") return CloseRunStatus::review;
  if (word == "sent") return CloseRunStatus::sent;
  if (word == "done") return CloseRunStatus::done;
  return CloseRunStatus::in_progress;
}

}  // namespace tavrin::decisions
