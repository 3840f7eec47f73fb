// The demo dataset's photo fixtures as the start-up needs them: the manifest of an identity and
// the photo id that the fixtures give each entry.
//
// Layout under a demo dataset root R for identity N: R/generate/photos/manifests/N.yaml.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "integrations/photos/fixture_manifest.h"

namespace tavrin::integrations::photos {

std::filesystem::path photos_fixture_manifest_path(const std::filesystem::path& root, std::string_view name);

// Reads and parses the manifest of `name`. Errors: "read fixture manifest {path}" or
// "parse fixture manifest {path}" over the cause.
Result<std::vector<ManifestEntry>> load_photos_fixture_manifest(const std::filesystem::path& root,
                                                                std::string_view name);

// The first 32 lower-case hexadecimal digits of the SHA-256 digest of `file`'s bytes.
std::string photo_fixture_uuid(std::string_view file);

// The first entry whose file gives `uuid` (exact comparison), or none.
const ManifestEntry* find_photo_fixture_entry(const std::vector<ManifestEntry>& entries,
                                              std::string_view uuid);

// R/generate/photos/library/N/<era>/<file>.jpg; nothing is checked on disk.
std::filesystem::path photo_fixture_image_path(const std::filesystem::path& root, std::string_view name,
                                               const ManifestEntry& entry);

// The image path of the fixture with that uuid: the manifest's errors, or "no fixture entry for
// photo_uuid {}".
Result<std::filesystem::path> photo_fixture_image_path_for_uuid(const std::filesystem::path& root,
                                                                std::string_view name, std::string_view uuid);

// The bytes of the image at `image`, a path below `root` as photo_fixture_image_path gives it,
// read beneath `root` through no link and from a regular file only (a manifest names what it
// likes). A read failure is "read fixture image {path}" over the cause.
Result<std::string> read_fixture_image_file(const std::filesystem::path& root,
                                            const std::filesystem::path& image);

// The bytes of the fixture with that uuid, as read_fixture_image_file reads them.
Result<std::string> read_photo_fixture_image(const std::filesystem::path& root, std::string_view name,
                                             std::string_view uuid);

}  // namespace tavrin::integrations::photos
