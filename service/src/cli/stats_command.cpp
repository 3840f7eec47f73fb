/*
 * Collects the index's paths, item counts and year bands into one IndexStats and prints it as a
 * table or as JSON. run_stats takes the steps in order, each needing the one before: settings,
 * registry folder, open index, then the two queries, and it returns at the first failure with a
 * context naming the step. The two formatters only turn the filled struct into text, so they can
 * be tested without an index, and both take their percentages from band_percent.
 */
#include "cli/stats_command.h"

#include <fmt/core.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <system_error>

#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/registry_index/store/registry_open.h"

namespace tavrin::cli {

namespace fs = std::filesystem;

// Without the zero check an empty band would compute 0/0, a NaN that JSON can only show as null.
double band_percent(std::uint64_t processed, std::uint64_t total) {
  if (total == 0) return 0.0;
  return std::round(100.0 * static_cast<double>(processed) / static_cast<double>(total));
}

std::string stats_table(const IndexStats& stats) {
  const auto& c = stats.counts;
  // The labels are padded to one width of 15 characters; "Time Entries:" fills it, so no blank
  // follows it.
  std::string out = fmt::format(
      "Registry Index Statistics\n=========================\nRegistry path: {}\nIndex path: {}\n\n"
      "Item Counts:\n  Photos:      {}\n  Videos:      {}\n  Voice Memos: {}\n  Time Entries:{}\n"
      "  Total:       {}\n\nYear Bands (Progress Through Time):\n",
      stats.registry_path.string(), stats.index_path.string(), c.photos, c.videos, c.voice_memos,
      c.time_entries, c.photos + c.videos + c.voice_memos + c.time_entries);
  for (const auto& band : stats.year_bands)
    out += fmt::format("  {}: {} / {} ({:.0f}%)\n", band.year, band.processed_assets, band.total_assets,
                       band_percent(band.processed_assets, band.total_assets));
  return out;
}

std::string stats_json(const IndexStats& stats) {
  const auto& c = stats.counts;
  nlohmann::json bands = nlohmann::json::array();
  // The percentage stays a double here, so 1 of 8 appears as 13.0 where the table prints 13%.
  for (const auto& band : stats.year_bands)
    bands.push_back({{"percent_complete", band_percent(band.processed_assets, band.total_assets)},
                     {"processed_assets", band.processed_assets},
                     {"total_assets", band.total_assets},
                     {"total_photos", band.total_photos},
                     {"total_videos", band.total_videos},
                     {"total_voice_memos", band.total_voice_memos},
                     {"year", band.year}});
  // nlohmann::json sorts object keys itself; the order written here does not decide the output.
  const nlohmann::json doc = {{"counts",
                               {{"photos", c.photos},
                                {"time_entries", c.time_entries},
                                {"total", c.photos + c.videos + c.voice_memos + c.time_entries},
                                {"videos", c.videos},
                                {"voice_memos", c.voice_memos}}},
                              {"index_path", stats.index_path.string()},
                              {"registry_path", stats.registry_path.string()},
                              {"year_bands", std::move(bands)}};
  // A folder name that is not UTF-8 must not stop the report.
  return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

Result<> run_stats(const Stats& cmd) {
  auto config = services::load_app_config();
  if (!config) return fail(std::move(config.error()).context("Failed to load config"));
  IndexStats stats;
  stats.registry_path = models::app_config_registry_dir(*config);
  std::error_code ec;
  // A path that cannot be examined counts as not found. Checking before the index is opened lets a
  // wrong setting be reported with its path.
  if (!fs::exists(stats.registry_path, ec) || ec)
    return fail(fmt::format("Registry path not found: {}", stats.registry_path.string()));
  auto index = services::open_registry_index(stats.registry_path);
  if (!index) return fail(std::move(index.error()).context("Failed to open registry index"));
  stats.index_path = services::registry_index_db_path();
  auto counts = services::registry_counts_by_type(*index);
  if (!counts) return fail(std::move(counts.error()).context("Failed to get counts"));
  stats.counts = *counts;
  auto bands = services::registry_year_bands(*index, std::nullopt);
  if (!bands) return fail(std::move(bands.error()).context("Failed to get year bands"));
  stats.year_bands = std::move(*bands);
  // The whole text is built before the first byte is written, so a failure above leaves standard
  // output empty.
  const std::string text = cmd.json ? stats_json(stats) : stats_table(stats);
  // Standard output may be buffered, so a full disk or closed pipe can first show at the flush;
  // both results count.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    return fail("Failed to write to standard output");
  return {};
}

}  // namespace tavrin::cli
