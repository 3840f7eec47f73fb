/*
 * Flattens index rows into plain lists for the period screens. Two walks query the index once per
 * books name and append in the order of the names, so a name given twice yields its rows twice;
 * the third only filters lines the caller already holds.
 */
#include "desktop/shared_ops/walks.h"

#include "text/trim.h"

namespace tavrin::desktop {

std::vector<CandidateLine> next_candidate_line(const std::vector<vault::PeriodLine>& lines) {
  std::vector<CandidateLine> out;
  for (const vault::PeriodLine& line : lines)
    if (line.status == "candidate")
      out.push_back({line.line_key, line.date, line.source, line.receipt_path, line.photo_uuid});
  return out;
}

std::vector<std::string> next_done_period(const std::filesystem::path& vault,
                                          const std::vector<std::string>& books) {
  std::vector<std::string> out;
  // Trimming only decides whether a period is blank; one that passes is moved out with its
  // surrounding spaces intact.
  for (const std::string& name : books)
    for (vault::PeriodCloseRun& run : vault::period_close_runs_for_books(vault, name))
      if (run.status == "done" && !text::trim(run.period).empty()) out.push_back(std::move(run.period));
  return out;
}

std::vector<std::pair<std::string, vault::PeriodCloseRun>> next_books_run(
    const std::filesystem::path& vault, const std::vector<std::string>& books) {
  std::vector<std::pair<std::string, vault::PeriodCloseRun>> out;
  // Runs of every status are kept, and a name without runs leaves no pair.
  for (const std::string& name : books)
    for (vault::PeriodCloseRun& run : vault::period_close_runs_for_books(vault, name))
      out.emplace_back(name, std::move(run));
  return out;
}

}  // namespace tavrin::desktop
