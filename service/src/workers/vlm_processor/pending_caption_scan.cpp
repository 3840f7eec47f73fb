/*
 * Finds notes waiting for a caption by reading them from disk in three passes: collect the
 * folders, list their markdown files, then parse and filter each note. What remains is sorted as a
 * queue and returned as bare paths. A failure costs only the folder or note it happened in, apart
 * from a failed folder lookup, which gives an empty result. The scan writes nothing back, so a
 * stale lock stays in its note.
 */
#include "workers/vlm_processor/pending_caption_scan.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdint>

#include "base/log.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "services/vault_layout/identity_folder.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/file_io.h"
#include "utils/frontmatter.h"
#include "workers/caption_queue_order.h"
#include "workers/whisper_processor/asset_lock.h"

namespace tavrin::workers {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kLog = "tavrin::workers::vlm_processor";
}  // namespace

// The folder is taken by value so that it lives in the coroutine frame; a reference could dangle
// once the coroutine suspends.
boost::asio::awaitable<std::vector<fs::path>> scan_pending_visual_assets(fs::path registry_folder) {
  // The lambda borrows from that frame, so the coroutine has to stay suspended here until the
  // lambda has run.
  auto dirs = co_await utils::spawn_blocking_and_wait([&]() -> Result<std::vector<fs::path>> {
    auto found = services::current_identity_photo_dirs(registry_folder);
    auto media = services::current_identity_media_dirs(registry_folder);
    found.insert(found.end(), media.begin(), media.end());
    return found;
  });
  if (!dirs || dirs->empty()) {
    TV_WARN(kLog, "No photo/media directories found for current account in registry: {}",
            services::path_text(registry_folder));
    co_return std::vector<fs::path>{};
  }
  std::vector<std::string> dir_texts;
  for (const auto& d : *dirs) dir_texts.push_back(services::path_text(d));
  TV_DEBUG(kLog, "VLM scanning {} photo/media directories (current account only): {}", dirs->size(),
           dir_texts);

  std::vector<fs::path> files;
  for (const auto& dir : *dirs) {
    auto listed = co_await utils::spawn_blocking_and_wait([&] { return services::list_markdown_files(dir); });
    if (!listed) {
      TV_WARN(kLog, "Failed to scan {}: {}", services::path_text(dir), listed.error().to_string());
      continue;
    }
    files.insert(files.end(), listed->begin(), listed->end());
  }

  std::uint32_t scanned = 0, parse_errors = 0, locked = 0;
  std::vector<CaptionQueueEntry> candidates;
  for (const auto& file : files) {
    ++scanned;
    auto text = utils::file_io::read_utf8_text(file);
    if (!text) {
      TV_WARN(kLog, "Failed to read asset {}: {}", services::path_text(file), text.error().to_string());
      continue;
    }
    auto fm = utils::parse_asset_note(*text);
    if (!fm) {
      TV_WARN(kLog, "Failed to parse frontmatter in {}: {}", services::path_text(file),
              fm.error().to_string());
      ++parse_errors;
      continue;
    }
    // A note with no visual_status is dropped here too, because an empty optional is unequal to
    // Pending.
    if (fm->visual_status != models::VisualStatus::Pending) continue;
    // A lock excludes the note only while it is not stale. A note whose lock holder is gone goes
    // on as a candidate.
    if (fm->lock && !asset_lock_is_stale(*fm)) {
      ++locked;
      continue;
    }
    candidates.push_back({file.string(), caption_capture_time(fm->captured_at, fm->md_created_at)});
  }
  // Stable, so notes that the comparison ranks as equal keep the order in which they were listed.
  std::stable_sort(candidates.begin(), candidates.end(), compare_caption_queue);
  TV_DEBUG(kLog,
           "VLM scan complete: {} .md files scanned, {} parse errors, {} locked, found {} pending assets",
           scanned, parse_errors, locked, candidates.size());

  std::vector<fs::path> out;
  out.reserve(candidates.size());
  // Moves the path texts out, so candidates must not be read after this loop; its size is logged
  // before it.
  for (auto& c : candidates) out.emplace_back(std::move(c.path));
  co_return out;
}

}  // namespace tavrin::workers
