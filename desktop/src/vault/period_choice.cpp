/*
 * Picks a period out of the runs by comparing strings, and writes the answers as JSON in the order
 * the keys are assigned. The opening choice goes through a chain of rules and returns at the first
 * that applies, sharing one ordering of runs between its last two searches. The arrows come from a
 * single pass that keeps the nearest neighbour on each side.
 */
#include "vault/period_choice.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "codec/json_members.h"
#include "codec/json_text_sink.h"
#include "decisions/other_editions/naf_records/record_words.h"
#include "decisions/period_close/period_label.h"
#include "text/trim.h"
#include "text/truncate.h"

namespace tavrin::desktop::vault {

namespace {

// True when `a` is later than `b`: the update time first, then the period, both by bytes.
bool later_run(const PeriodCloseRun& a, const PeriodCloseRun& b) {
  // A missing time is read as "", which sorts before any other text, so such a run loses to a
  // dated one.
  const std::string_view a_at = a.updated_at ? std::string_view(*a.updated_at) : std::string_view();
  const std::string_view b_at = b.updated_at ? std::string_view(*b.updated_at) : std::string_view();
  if (a_at != b_at) return a_at > b_at;
  return a.period > b.period;
}

// The latest run among those `keep` lets through; on a full tie the earlier in the list stays.
template <class Keep>
const PeriodCloseRun* latest_run(const std::vector<PeriodCloseRun>& runs, Keep keep) {
  // `best` points into `runs` and is replaced only by a strictly later run, so a full tie keeps
  // the first.
  const PeriodCloseRun* best = nullptr;
  for (const PeriodCloseRun& run : runs)
    if (keep(run) && (!best || later_run(run, *best))) best = &run;
  return best;
}

}  // namespace

OpeningChoice choose_opening_period(const std::vector<PeriodCloseRun>& runs,
                                    const std::optional<std::string>& chosen, std::string_view fallback) {
  // Only the request is stripped; it must equal a run's period as stored. A blank or unknown one
  // falls through to the rules below.
  if (chosen) {
    const std::string_view wanted = text::trim(*chosen);
    if (!wanted.empty() &&
        std::ranges::any_of(runs, [&](const PeriodCloseRun& run) { return run.period == wanted; }))
      return {std::string(wanted), true};
  }
  // A run without a status is still open; only the exact word "done" closes one.
  const PeriodCloseRun* open =
      latest_run(runs, [](const PeriodCloseRun& run) { return !(run.status && *run.status == "done"); });
  if (open) return {open->period, true};
  if (const PeriodCloseRun* any = latest_run(runs, [](const PeriodCloseRun&) { return true; }))
    return {any->period, true};
  // Reached only when `runs` is empty, since the search above lets every run through.
  return {std::string(fallback), false};
}

PeriodKind period_kind(std::string_view period) {
  if (text::char_count(period) == 4 && decisions::parse_signed(period)) return PeriodKind::year;
  if (period.find("-Q") != std::string_view::npos) return PeriodKind::quarter;
  return PeriodKind::other;
}

PeriodSteps period_steps(const std::vector<std::string>& run_periods, std::string_view period) {
  const std::string_view current = text::trim(period);
  if (current.empty()) return {};
  const PeriodKind kind = period_kind(current);
  PeriodSteps out;
  for (const std::string& run : run_periods) {
    const std::string_view candidate = text::trim(run);
    // Mixed kinds would spoil the byte order: "2025-03" sorts above "2025" but isn't the next
    // year.
    if (candidate.empty() || candidate == current || period_kind(candidate) != kind) continue;
    // The runs may come in any order. For "2025-Q2" with Q1, Q3 and Q4, back becomes Q1, and
    // forward stays at Q3 because Q4 isn't smaller.
    if (candidate < current && (!out.back || candidate > *out.back)) out.back = std::string(candidate);
    if (candidate > current && (!out.forward || candidate < *out.forward))
      out.forward = std::string(candidate);
  }
  return out;
}

std::string opening_choice_json(const OpeningChoice& choice) {
  nlohmann::ordered_json j;
  j["period"] = choice.period;
  j["established"] = choice.established;
  return codec::dump_json(j);
}

std::string stepper_json(std::string_view period, const PeriodSteps& steps, std::uint64_t known_count) {
  nlohmann::ordered_json j;
  j["label"] = decisions::period_display_label(period, false);
  j["back"] = codec::text_or_null<nlohmann::ordered_json>(steps.back);
  j["forward"] = codec::text_or_null<nlohmann::ordered_json>(steps.forward);
  j["known_count"] = known_count;
  return codec::dump_json(j);
}

}  // namespace tavrin::desktop::vault
