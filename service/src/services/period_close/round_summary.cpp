/*
 * Reads the round record into a summary and, separately, derives a round's scope from the runs'
 * summaries. Neither function writes anything or takes a lock.
 */
#include "services/period_close/round_summary.h"

#include <algorithm>
#include <system_error>

#include "codec/json_read.h"
#include "services/period_close/period_close_files.h"

namespace tavrin::services::period_close {

namespace fs = std::filesystem;

std::optional<RoundSummary> read_round_summary(const fs::path& vault) {
  const fs::path path = round_md_path(vault);
  std::error_code ec;
  // Only a missing or unreachable file gives no summary; one that exists but can't be parsed gives
  // a summary with every field empty.
  if (!fs::exists(fs::status(path, ec)) || ec) return std::nullopt;
  const codec::YamlMapping m = read_period_close_run_file(path);
  RoundSummary r;
  r.status = frontmatter_text(m, "status");
  r.current_activity = frontmatter_text(m, "current_activity");
  r.swept_from = frontmatter_text(m, "swept_from");
  r.swept_to = frontmatter_text(m, "swept_to");
  r.scanned = frontmatter_text(m, "scanned");
  r.produced = frontmatter_text(m, "produced");
  // Text that isn't a valid list leaves the destinations empty and the other fields untouched.
  if (auto text = frontmatter_text(m, "destinations"))
    if (auto list = codec::from_json_text<std::vector<RoundDestination>>(*text))
      r.destinations = std::move(*list);
  r.started_at = frontmatter_text(m, "started_at");
  r.updated_at = frontmatter_text(m, "updated_at");
  return r;
}

std::vector<RoundDestination> round_scope_from_runs(const std::vector<RunSummary>& runs) {
  std::vector<RoundDestination> out;
  // An absent status also differs from "done", so a run without one stays in the scope.
  for (const auto& run : runs)
    if (run.status != "done") out.push_back(RoundDestination{run.books, run.period, run.status});
  // std::optional orders an absent value before every present one.
  std::ranges::stable_sort(out, [](const RoundDestination& a, const RoundDestination& b) {
    // Oldest period first, the reverse of the run listing: 2026-04 of acme precedes 2026-05
    // without books, then 2026-05 of acme.
    if (a.period != b.period) return a.period < b.period;
    return a.books < b.books;
  });
  return out;
}

}  // namespace tavrin::services::period_close
