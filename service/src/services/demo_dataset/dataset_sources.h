// How the demo dataset's files are addressed: dataset paths (relative, "/"-separated, the same
// in the repository and in the local cache), their URLs on the two endpoints of the host, and
// the test that keeps a dataset path from leaving its folder. Pure; nothing here touches the
// network or the disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "services/demo_dataset/demo_identity.h"

namespace tavrin::services::demo {

// Dataset folders and manifests.
inline constexpr std::string_view kDemoVaultPrefix = "fixtures/quobel/demo-vault";
inline constexpr std::string_view kDemoManifestPath = "fixtures/quobel/demo-vault/MANIFEST.txt";
inline constexpr std::string_view kPeriodClosePrefix = "fixtures/kovrix/period-close";
inline constexpr std::string_view kPeriodCloseManifestPath = "fixtures/kovrix/period-close/MANIFEST.txt";
inline constexpr std::string_view kAudioFolder = "fixtures/sorvel/audio";
inline constexpr std::string_view kPhotoLibraryFolder = "generate/photos/library";

// Each "/"-separated segment percent-encoded: A-Z a-z 0-9 - . _ ~ stay, every other byte becomes
// "%" and two upper-case hex digits. Empty segments stay empty.
std::string encode_url_path(std::string_view dataset_path);

// <raw base>/<owner>/<repository>/main/<encoded path>.
std::string fixture_raw_url(std::string_view dataset_path, const DatasetHost& host = kPublishedDatasetHost);
// <media base>/media/<owner>/<repository>/main/<encoded path>.
std::string fixture_media_url(std::string_view dataset_path, const DatasetHost& host = kPublishedDatasetHost);
// The media URL for a media path, else the raw URL.
std::string fixture_url(std::string_view dataset_path, const DatasetHost& host = kPublishedDatasetHost);

std::string demo_manifest_url(const DatasetHost& host = kPublishedDatasetHost);
std::string period_close_manifest_url(const DatasetHost& host = kPublishedDatasetHost);
std::string audio_manifest_url(std::string_view person_id, const DatasetHost& host = kPublishedDatasetHost);
std::string photo_manifest_url(std::string_view person_id, const DatasetHost& host = kPublishedDatasetHost);

// True for a path longer than three characters ending in .png, .jpg or .m4a, in any ASCII case:
// files the repository keeps through its large-file extension.
bool is_lfs_media_path(std::string_view dataset_path);

// True when an existing cached copy is kept without downloading again: only media paths are;
// text files are always fetched again.
bool keep_cached_fixture(std::string_view dataset_path, bool cached_exists);

// True for an acceptable relative dataset path: not empty, no leading "/", no "\" or ":", and
// no segment that is empty, "." or "..".
bool is_safe_dataset_path(std::string_view line);

// True when `path` is safe and lies below the folder `prefix` ("<prefix>/...").
bool is_dataset_path_below(std::string_view path, std::string_view prefix);

}  // namespace tavrin::services::demo
