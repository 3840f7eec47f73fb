/*
 * Turns the text of the dataset's manifests into lists of paths and names. The text is cut into
 * trimmed lines first; the path lists then drop blanks and comments and test each line against
 * their folder, while the audio and photo readers look for "- file:" and "era:" keys. Names from
 * those two readers become dataset paths through the functions at the end, which check the parts
 * again because a caller may pass values of its own.
 */
#include "services/demo_dataset/manifests.h"

#include <fmt/core.h>

#include "models/source_folders.h"
#include "services/demo_dataset/dataset_sources.h"
#include "text/trim.h"

namespace tavrin::services::demo {
namespace {

// A name that must stay one component of a dataset path.
bool is_one_component(std::string_view name) {
  // A colon fails a name even where the folder test would let it through.
  return models::is_plain_folder_name(name) && name.find(':') == std::string_view::npos;
}

// The trimmed rest of `line` after `key`, or none when the line does not begin with it.
std::optional<std::string_view> value_after(std::string_view line, std::string_view key) {
  if (!line.starts_with(key)) return std::nullopt;
  // A line holding just the key gives an empty value, not none, so callers have to tell the two
  // apart.
  return text::trim(line.substr(key.size()));
}

// Every line of the text, trimmed, blank ones included.
std::vector<std::string_view> trimmed_lines(std::string_view text) {
  // The views point into `text` and are valid only as long as it is.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    // The last line may lack its newline. "a\nb" gives two lines, and so does "a\nb\n", because
    // the loop stops once start reaches the end.
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text::trim(text.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

}  // namespace

std::vector<std::string> manifest_lines(std::string_view text) {
  std::vector<std::string> out;
  for (auto line : trimmed_lines(text)) {
    if (line.empty() || line.front() == '#') continue;
    out.emplace_back(line);
  }
  return out;
}

Result<std::vector<std::string>> parse_demo_manifest(std::string_view text) {
  auto lines = manifest_lines(text);
  if (lines.empty()) return fail("the household's manifest lists no files");
  for (const auto& line : lines) {
    // One line outside the folder rejects the whole manifest, unlike the period-close reader
    // below, which sorts such lines out and goes on.
    if (!is_dataset_path_below(line, kDemoVaultPrefix))
      return fail(
          fmt::format("the household's manifest lists {}, which is outside {}", line, kDemoVaultPrefix));
  }
  return lines;
}

PeriodCloseManifest parse_period_close_manifest(std::string_view text) {
  PeriodCloseManifest out;
  for (auto& line : manifest_lines(text))
    (is_dataset_path_below(line, kPeriodClosePrefix) ? out.paths : out.refused).push_back(std::move(line));
  return out;
}

std::vector<std::string> audio_manifest_files(std::string_view text) {
  std::vector<std::string> out;
  for (auto line : trimmed_lines(text)) {
    auto name = value_after(line, "- file:");
    if (!name || name->empty() || !is_one_component(*name)) continue;
    out.emplace_back(*name);
  }
  return out;
}

std::vector<DemoPhotoEntry> photo_manifest_entries(std::string_view text) {
  std::vector<DemoPhotoEntry> out;
  std::optional<std::string> pending;
  for (auto line : trimmed_lines(text)) {
    if (auto name = value_after(line, "- file:")) {
      pending = std::string(*name);
    } else if (auto era = value_after(line, "era:"); era && pending) {
      if (is_one_component(*pending) && is_one_component(*era))
        out.push_back(DemoPhotoEntry{.file = std::move(*pending), .era = std::string(*era)});
      // An era uses up its photo even when the entry was skipped, so a second "era:" line without
      // a new "- file:" adds nothing.
      pending.reset();
    }
  }
  return out;
}

std::string demo_photo_relative_path(const DemoPhotoEntry& entry) {
  // Joins the parts unchecked; demo_photo_dataset_path tests them before it calls this.
  return fmt::format("{}/{}.jpg", entry.era, entry.file);
}

std::optional<std::string> demo_photo_dataset_path(std::string_view person_id, const DemoPhotoEntry& entry) {
  if (!is_one_component(person_id) || !is_one_component(entry.era) || !is_one_component(entry.file))
    return std::nullopt;
  auto path = fmt::format("{}/{}/{}", kPhotoLibraryFolder, person_id, demo_photo_relative_path(entry));
  // The joined path is tested as a whole too, since the checks above looked at its parts one by
  // one.
  if (!is_dataset_path_below(path, kPhotoLibraryFolder)) return std::nullopt;
  return path;
}

std::optional<std::string> demo_audio_dataset_path(std::string_view name) {
  if (!is_one_component(name)) return std::nullopt;
  auto path = fmt::format("{}/{}.m4a", kAudioFolder, name);
  if (!is_dataset_path_below(path, kAudioFolder)) return std::nullopt;
  return path;
}

}  // namespace tavrin::services::demo
