/*
 * Checks the rounding of band percentages and how one band appears in the table and in the JSON,
 * using a hand-filled IndexStats and no index.
 */
#include "cli/stats_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;

namespace tavrin::cli {
namespace {

TEST(StatsCommand, BandPercentRoundsHalvesAwayFromZero) {
  struct Case {
    std::uint64_t processed, total;
    double percent;
  };
  // 1 of 200 is exactly 0.5 and goes up to 1, while 1 of 201 lies just below and goes to 0. The
  // last case is the empty band.
  for (const auto& [processed, total, percent] : {Case{3, 7, 43.0}, Case{1, 8, 13.0}, Case{1, 200, 1.0},
                                                  Case{1, 201, 0.0}, Case{7, 7, 100.0}, Case{0, 0, 0.0}})
    EXPECT_EQ(band_percent(processed, total), percent) << processed << " / " << total;
}

TEST(StatsCommand, TableAndJsonShowABandAsWholeAndFloatPercent) {
  IndexStats stats{.registry_path = "/v/Registry",
                   .index_path = "/c/registry_index.sqlite",
                   .counts = {},
                   .year_bands = {}};
  stats.counts = {.photos = 1, .videos = 2, .voice_memos = 3, .time_entries = 4};
  services::YearBand band;
  band.year = 2024;
  band.processed_assets = 1;
  band.total_assets = 8;
  stats.year_bands = {band};
  // The total is 1 + 2 + 3 + 4, and 12.5 percent shows as 13.
  EXPECT_TRUE(
      stats_table(stats).ends_with("  Time Entries:4\n  Total:       10\n\n"
                                   "Year Bands (Progress Through Time):\n  2024: 1 / 8 (13%)\n"));
  EXPECT_THAT(stats_json(stats), HasSubstr("      \"percent_complete\": 13.0,\n"));
}

}  // namespace
}  // namespace tavrin::cli
