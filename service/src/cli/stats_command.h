// `stats`: the registry index's item counts and progress per year, as a table or as JSON, read
// outside the service. Only reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/cli.h"
#include "services/registry_index/queries/item_reads.h"
#include "services/registry_index/queries/year_bands.h"

namespace tavrin::cli {

struct IndexStats {
  std::filesystem::path registry_path;
  std::filesystem::path index_path;
  services::ItemTypeCounts counts;
  std::vector<services::YearBand> year_bands;
};

// 100 × processed / total rounded half away from zero; 0 for a band without assets.
double band_percent(std::uint64_t processed, std::uint64_t total);

std::string stats_table(const IndexStats& stats);
// Sorted keys, two-blank indentation, followed by a line end.
std::string stats_json(const IndexStats& stats);

// Prints the table (or JSON) to standard output; nothing is printed when a step fails.
Result<> run_stats(const Stats& cmd);

}  // namespace tavrin::cli
