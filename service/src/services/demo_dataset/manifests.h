// Readers of the demo dataset's manifests: the demo-vault and period-close lists of dataset
// paths, and the line-wise readers of the person's audio and photo manifests. Each dataset path
// a reader gives back stays inside its own folder of the dataset, so a manifest cannot steer a
// download or a cache write elsewhere. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavrin::services::demo {

// One photo of the photo manifest: its name without extension and the folder of its period.
struct DemoPhotoEntry {
  std::string file;
  std::string era;
  friend bool operator==(const DemoPhotoEntry&, const DemoPhotoEntry&) = default;
};

// The text's lines ("\n"-ended, a "\r" before it dropped), trimmed, without empty lines and
// lines beginning with "#", in order.
std::vector<std::string> manifest_lines(std::string_view text);

// The demo vault's dataset paths in manifest order. Errors: "the household's manifest lists no
// files"; "the household's manifest lists <line>, which is outside fixtures/quobel/demo-vault"
// for the first line that is not a safe path below that folder.
Result<std::vector<std::string>> parse_demo_manifest(std::string_view text);

// The period-close manifest's lines split into the safe paths below
// fixtures/kovrix/period-close (in order) and the lines refused.
struct PeriodCloseManifest {
  std::vector<std::string> paths;
  std::vector<std::string> refused;
};
PeriodCloseManifest parse_period_close_manifest(std::string_view text);

// The names after "- file:" of the audio manifest, trimmed, empty ones skipped. A name that is
// not one plain path component is skipped too.
std::vector<std::string> audio_manifest_files(std::string_view text);

// The photo manifest's entries: a "- file:" line names the pending photo (a later one replaces
// it), an "era:" line emits it with that era. Entries whose file or era is not one plain path
// component are skipped.
std::vector<DemoPhotoEntry> photo_manifest_entries(std::string_view text);

// "<era>/<file>.jpg".
std::string demo_photo_relative_path(const DemoPhotoEntry& entry);

// generate/photos/library/<person>/<era>/<file>.jpg, or none when the result is not a safe
// dataset path of that folder with one component each for person, era and file.
std::optional<std::string> demo_photo_dataset_path(std::string_view person_id, const DemoPhotoEntry& entry);

// fixtures/sorvel/audio/<name>.m4a, or none when `name` is not one plain path component.
std::optional<std::string> demo_audio_dataset_path(std::string_view name);

}  // namespace tavrin::services::demo
