/*
 * Builds the migration preview from the configuration and a scan of the registry folder.
 * preview_v4_migration answers from the configuration alone when the migration is recorded,
 * returns early when neither the disk nor the configuration shows old content, and otherwise lets
 * scan_registry fill the two lists. Each old folder is measured by reading the first lines of its
 * notes. Disk errors are not reported: what cannot be read counts as absent or as not processed,
 * so the preview can come out low but does not fail.
 */
#include "services/legacy/v4_migration_preview.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>
#include <system_error>

#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/legacy/media_layout.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "text/utf8.h"
#include "utils/files/file_io.h"

namespace tavrin::services {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kV4Migration = "v4_identity_source_model";
constexpr std::array<std::string_view, 7> kNeverOldFolders = {
    "time", "media", "personal", "_unmapped", "breadcrumbs", "parsed-time-logs", "time-tracking-rollups"};
constexpr std::size_t kVoiceLines = 10;
constexpr std::size_t kPhotoLines = 40;

// A link to a folder counts, and an error reads as no.
bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

std::vector<fs::path> notes_below(const fs::path& dir) {
  auto files = list_markdown_files(dir);
  return files ? std::move(*files) : std::vector<fs::path>{};
}

// Far more than the head of any note these counts read; a longer head is not held whole.
constexpr std::size_t kHeadBytes = std::size_t{1} << 20;

// The first `max_lines` lines (final carriage return removed), or none when the file cannot be
// opened or those lines are not UTF-8 text. Only a regular file is read, opened without
// blocking, so a FIFO among the old notes never hangs the preview; a line cut by the head's
// end is not read.
std::optional<std::vector<std::string>> head_lines(const fs::path& file, std::size_t max_lines) {
  // One byte more than the head is asked for, so a file of exactly 1 MiB is known to be whole and
  // one byte more marks it as cut.
  auto head = utils::file_io::read_head(file, kHeadBytes + 1);
  if (!head) return std::nullopt;
  const bool cut = head->size() > kHeadBytes;
  std::string_view rest = std::string_view(*head).substr(0, kHeadBytes);
  std::vector<std::string> lines;
  while (lines.size() < max_lines && !rest.empty()) {
    std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) {
      if (cut) break;
      end = rest.size();
    }
    std::string line(rest.substr(0, end));
    // The last line may have no line feed, and then end + 1 would lie one past the end.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!text::is_valid_utf8(line)) return std::nullopt;
    lines.push_back(std::move(line));
  }
  return lines;
}

bool any_line(const std::vector<std::string>& lines, const std::function<bool(const std::string&)>& test) {
  return std::any_of(lines.begin(), lines.end(), test);
}

// Rounds down: 3 of 7 gives 300 / 7 = 42. An empty whole gives 0 rather than a division by zero.
std::uint8_t percent(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) return 0;
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(100, part * 100 / whole));
}

OldFolderInfo measure_old_folder(const fs::path& folder, std::string name) {
  OldFolderInfo info;
  info.name = std::move(name);
  auto photos = notes_below(folder / "photos");
  const auto voices = notes_below(folder / "voice");
  info.photo_count = photos.size();
  info.voice_count = voices.size();

  std::uint64_t transcribed = 0;
  for (const auto& note : voices) {
    auto lines = head_lines(note, kVoiceLines);
    if (lines && any_line(*lines, [](const std::string& l) { return l == "audio_status: done"; }))
      ++transcribed;
  }
  info.voice_transcribed_pct = percent(transcribed, info.voice_count);

  if (info.photo_count > 0) {
    // The sample favours the newest notes: dated folders sort last, so read from the end.
    std::sort(photos.begin(), photos.end(), std::greater<>());
    const std::uint64_t sample = std::min(info.photo_count, kPhotoSampleSize);
    std::uint64_t read = 0, captioned = 0, triaged = 0, processed = 0;
    for (const auto& note : photos) {
      if (read >= sample) break;
      auto lines = head_lines(note, kPhotoLines);
      // An unreadable note does not use up the sample; the next older one is tried instead.
      if (!lines) continue;
      ++read;
      if (any_line(*lines, [](const std::string& l) { return l.starts_with("caption:"); })) ++captioned;
      if (any_line(*lines, [](const std::string& l) { return l.starts_with("triage_status:"); })) ++triaged;
      if (any_line(*lines, [](const std::string& l) { return l == "visual_status: done"; })) ++processed;
    }
    // The shares are over the sample size, not over the notes read: with 4 notes of which 1 is
    // readable and captioned, the result is 25 and not 100.
    info.captioned_pct = percent(captioned, sample);
    info.triaged_pct = percent(triaged, sample);
    info.processed_pct = percent(processed, sample);
  }
  // The weights add up to 20, so the score stays within 0 to 100. Voice 42, captioned 50 and
  // triaged 25 give (336 + 350 + 125) / 20 = 40.
  info.enrichment_score = static_cast<std::uint8_t>(
      (8u * info.voice_transcribed_pct + 7u * info.captioned_pct + 5u * info.triaged_pct) / 20u);
  return info;
}

void scan_registry(const fs::path& registry, V4MigrationPreview& out) {
  std::error_code ec;
  fs::directory_iterator it(registry, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!is_dir(it->path())) continue;
    std::string name = it->path().filename().string();
    // A name that is not UTF-8 is emptied; such a folder can still be listed for the photos or
    // voice inside it.
    if (!text::is_valid_utf8(name)) name.clear();
    if (name == "photos" || name == "voice") {
      const auto count = notes_below(it->path()).size();
      // A top-level photos or voice without notes is left out, so alone it does not make the
      // migration needed.
      if (count > 0) out.legacy_dirs.push_back({name, count});
      continue;
    }
    if (std::find(kNeverOldFolders.begin(), kNeverOldFolders.end(), name) != kNeverOldFolders.end()) continue;
    if (!has_old_folder_shape(it->path(), name)) continue;
    out.old_folders.push_back(measure_old_folder(it->path(), std::move(name)));
  }
}

}  // namespace

bool has_old_folder_shape(const fs::path& dir, std::string_view name) {
  return is_legacy_id_folder_name(name) || utils::file_io::resolves(dir / "photos") ||
         utils::file_io::resolves(dir / "voice");
}

V4MigrationPreview empty_v4_preview(const models::AppConfig& config) {
  V4MigrationPreview p;
  p.identity_exists = !config.identities.empty();
  return p;
}

V4MigrationPreview preview_v4_migration(const models::AppConfig& config) {
  V4MigrationPreview out = empty_v4_preview(config);
  const models::Identity* active = models::find_identity(config.identities, config.active_identity_id);
  // Comes before any look at the disk: once recorded, leftover photos or voice folders do not
  // bring the migration back.
  if (models::app_config_has_migration(config, kV4Migration)) {
    out.identity_id = config.active_identity_id.value_or("");
    out.identity_display_name = active ? active->display_name : "";
    return out;
  }
  const fs::path registry = models::app_config_registry_dir(config);
  const bool pending = models::needs_v4_identity_migration(config) ||
                       utils::file_io::entry_exists(registry.parent_path() / kV4PrimaryNote);
  // Returning here leaves the identity fields empty; the defaults further down are set after a
  // scan only.
  if (!has_legacy_media_layout(registry) && !pending) return out;

  scan_registry(registry, out);
  // With fewer than two folders the index stays 0. Ties go to the later folder, because >=
  // replaces the best: scores 40, 55, 55 give index 2.
  if (out.old_folders.size() >= 2) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < out.old_folders.size(); ++i)
      if (out.old_folders[i].enrichment_score >= out.old_folders[best].enrichment_score) best = i;
    out.recommended_primary_idx = best;
  }
  out.identity_id = config.active_identity_id.value_or("personal");
  out.identity_display_name = active ? active->display_name : "Personal";
  out.needs_migration = !out.old_folders.empty() || !out.legacy_dirs.empty() || pending;
  return out;
}

Result<V4MigrationPreview> detect_pending_migrations() {
  auto config = load_app_config();
  if (!config) return fail(std::move(config.error()));
  return preview_v4_migration(*config);
}

}  // namespace tavrin::services
