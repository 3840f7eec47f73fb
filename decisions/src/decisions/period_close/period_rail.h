// The period rail beside the letter to the accountant (where the proof of each line was found,
// grouped by source) and the pairing of the period's staged files with its lines. Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decisions/period_close/ledger_scope.h"
#include "decisions/period_close/material_line.h"

namespace tavrin::decisions {

// The first run of non-white-space characters of the vendor (Unicode white space), lower-cased;
// "" for no vendor or a blank one.
std::string vendor_first_word(const std::optional<std::string>& vendor);

// None when the line is not on the rail (skip), else where its proof comes from.
using RailLineState = std::optional<EvidenceSource>;

// Skips excluded lines and deliverables that are neither staged nor asking.
RailLineState period_rail_line_state(const std::optional<std::string>& kind,
                                     const std::optional<std::string>& source,
                                     const std::optional<std::string>& status, bool has_staged_file);

// One group of the rail: its title and the source it counts.
struct RailGroup {
  std::string title;
  EvidenceSource::Kind source;
};

// (title, number of states of the group's source); none for a count of 0.
std::optional<std::pair<std::string, std::size_t>> rail_group_count(const std::vector<RailLineState>& states,
                                                                    const RailGroup& group);

// The staged file of each line, each file given at most once: by `staged_as`, then by the file
// name of `receipt_path` (both ASCII case-blind), then the still free files to lines with
// neither field whose vendor's first word the file name holds (the longest word wins, the
// earlier line on a tie).
std::vector<std::optional<std::string>> match_staged_files(const std::vector<MaterialLine>& lines,
                                                           const std::vector<std::string>& file_names);

}  // namespace tavrin::decisions
