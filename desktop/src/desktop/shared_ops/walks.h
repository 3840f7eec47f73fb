// Walks over what the period screens read from the index: each collects, in order, what one
// step over the rows yields, so the commands that show them share one reading of the rows.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vault/books.h"
#include "vault/period_view.h"

namespace tavrin::desktop {

// A period line still waiting for the person's verdict.
struct CandidateLine {
  std::string line_key;
  std::optional<std::string> date, source, receipt_path, photo_uuid;
  bool operator==(const CandidateLine&) const = default;
};

// The lines whose status is exactly "candidate", in the lines' order.
std::vector<CandidateLine> next_candidate_line(const std::vector<vault::PeriodLine>& lines);

// For each books name in order, the periods of its runs whose status is exactly "done" (so
// "Done" is not), in the index's order; a period blank after trimming is passed over.
std::vector<std::string> next_done_period(const std::filesystem::path& vault,
                                          const std::vector<std::string>& books);

// For each books name in order, one (books name, run) pair per run of that books.
std::vector<std::pair<std::string, vault::PeriodCloseRun>> next_books_run(
    const std::filesystem::path& vault, const std::vector<std::string>& books);

}  // namespace tavrin::desktop
