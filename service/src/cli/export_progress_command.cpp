#include "cli/export_progress_command.h"

#include <fmt/core.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdio>

#include "cli/console_out.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/timeline_export/timeline_export.h"
#include "services/timeline_service/timeline_loader.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"

namespace tavrin::cli {
namespace {

namespace fs = std::filesystem;

// An output that already stands as something other than a plain file (a link, /dev/stdout,
// /dev/null, a FIFO) is written through: renaming a new file over it would replace the link or
// the device node itself.
bool write_through(const fs::path& output) {
  std::error_code ec;
  const auto st = fs::symlink_status(output, ec);
  return !ec && fs::exists(st) && !fs::is_regular_file(st);
}

}  // namespace

Result<std::pair<fs::path, fs::path>> export_progress_folders(const ExportProgress& cmd) {
  if (cmd.path) return std::pair{*cmd.path / "Registry", *cmd.path / "Notes"};
  auto config = services::load_app_config();
  if (!config) return fail(std::move(config.error()).context("Failed to load config"));
  if (models::app_config_vault_dir(*config).empty())
    return fail("No Tavrin folder configured. Run the app first to set up.");
  // The same folders the service reads.
  return std::pair{models::app_config_registry_dir(*config), models::app_config_notes_dir(*config)};
}

boost::asio::awaitable<Result<>> run_export_progress(const ExportProgress& cmd) {
  // The list in debug form: each word quoted and escaped, inside brackets.
  put(stderr, fmt::format("Exporting Progress Through Time data...\nAssets: {}\nOutput: {}\n", cmd.assets,
                          cmd.output.string()));
  auto folders = export_progress_folders(cmd);
  if (!folders) co_return fail(std::move(folders.error()));
  const auto& [registry, notes] = *folders;
  put(stderr, fmt::format("Registry: {}\nNotes: {}\n", registry.string(), notes.string()));
  std::error_code ec;
  (void)fs::status(registry, ec);
  if (ec || !fs::exists(registry, ec))
    co_return fail(fmt::format("Registry path not found: {}", registry.string()));

  const auto service = services::timeline_service_new(registry, notes);
  services::TimelineQuery query;
  query.include_photos = query.include_voice_memos = query.include_videos = true;
  query.include_time_entries = query.include_year_bands = query.include_hidden = true;
  query.include_breadcrumbs = std::ranges::find(cmd.assets, "breadcrumbs") != cmd.assets.end();
  put(stderr, "Loading timeline data...\n");
  auto data = co_await services::get_timeline_data(service, query);
  const auto& s = data.stats;
  put(stderr, fmt::format("Timeline data loaded:\n  - Items: {}\n  - Total count: {}\n  - Year bands: {}\n"
                          "  - Photos: {} / {}\n  - Voice memos: {} / {}\n  - Videos: {} / {}\n",
                          data.items.size(), data.total_count, s.year_bands.size(), s.photos_processed,
                          s.photos_total, s.voice_memos_processed, s.voice_memos_total, s.videos_processed,
                          s.videos_total));
  auto document = services::render_timeline_export(services::timeline_export_from(std::move(data)));
  if (!document) co_return fail(std::move(document.error()).context("Failed to serialize timeline data"));
  // A plain file is replaced only whole: a write that fails part-way keeps the last good export.
  auto written = write_through(cmd.output)
                     ? utils::file_io::write_text(cmd.output, *document)
                     : co_await utils::atomic_write_file(cmd.output, std::move(*document));
  if (!written) co_return fail(std::move(written.error()).context("Failed to write output file"));
  put(stderr, fmt::format("\nSuccess! Exported to: {}\n", cmd.output.string()));
  co_return Result<>{};
}

}  // namespace tavrin::cli
