/*
 * Turns an identity's name and a photo uuid into the bytes of a fixture picture. The manifest is
 * loaded, the entry whose file name hashes to the uuid is picked, its path is built from era and
 * file, and the picture is read beneath the dataset root. Nothing is cached: a lookup by uuid
 * reads and parses the manifest anew.
 */
#include "integrations/photos/fixture_photos.h"

#include "base/crypto.h"
#include "utils/files/file_io.h"

namespace tavrin::integrations::photos {
namespace fs = std::filesystem;

fs::path photos_fixture_manifest_path(const fs::path& root, std::string_view name) {
  return root / "generate" / "photos" / "manifests" / (std::string(name) + ".yaml");
}

Result<std::vector<ManifestEntry>> load_photos_fixture_manifest(const fs::path& root, std::string_view name) {
  const fs::path path = photos_fixture_manifest_path(root, name);
  auto text = utils::file_io::read_utf8_text(path);
  if (!text) return fail(std::move(text.error()).context("read fixture manifest " + path.string()));
  return with_context(parse_fixture_manifest(*text), "parse fixture manifest " + path.string());
}

std::string photo_fixture_uuid(std::string_view file) {
  // Keeps 32 of the 64 digits, so 16 bytes of the digest. Only the file name goes in: entries with
  // the same `file` in two eras share one uuid, and the search below returns the earlier.
  return crypto::digest_hex(crypto::Hash::sha256, file).substr(0, 32);
}

const ManifestEntry* find_photo_fixture_entry(const std::vector<ManifestEntry>& entries,
                                              std::string_view uuid) {
  for (const auto& entry : entries)
    if (photo_fixture_uuid(entry.file) == uuid) return &entry;
  // A found entry points into the caller's vector and is valid only as long as that vector is
  // alive and unchanged.
  return nullptr;
}

fs::path photo_fixture_image_path(const fs::path& root, std::string_view name, const ManifestEntry& entry) {
  // The suffix is appended, not swapped: a `file` of "gone.jpg" gives "gone.jpg.jpg". Joining an
  // absolute path would drop the root, which the manifest parser rules out by requiring single
  // components.
  return root / "generate" / "photos" / "library" / std::string(name) / entry.era / (entry.file + ".jpg");
}

Result<fs::path> photo_fixture_image_path_for_uuid(const fs::path& root, std::string_view name,
                                                   std::string_view uuid) {
  auto entries = load_photos_fixture_manifest(root, name);
  if (!entries) return fail(std::move(entries.error()));
  const ManifestEntry* entry = find_photo_fixture_entry(*entries, uuid);
  if (!entry) return fail("no fixture entry for photo_uuid " + std::string(uuid));
  return photo_fixture_image_path(root, name, *entry);
}

Result<std::string> read_fixture_image_file(const fs::path& root, const fs::path& image) {
  // Works on the path text alone, without touching the disk: /d and /d/generate/a.jpg give
  // generate/a.jpg. The result is empty when, for example, one path is absolute and the other
  // relative.
  const fs::path relative = image.lexically_relative(root);
  if (relative.empty())
    return fail(ErrorKind::invalid_input, image.string() + " " + std::string(utils::kLeavesFolder));
  auto bytes = utils::file_io::read_text_beneath(root, relative);
  if (!bytes) return fail(std::move(bytes.error()).context("read fixture image " + image.string()));
  return std::move(*bytes);
}

Result<std::string> read_photo_fixture_image(const fs::path& root, std::string_view name,
                                             std::string_view uuid) {
  auto path = photo_fixture_image_path_for_uuid(root, name, uuid);
  if (!path) return fail(std::move(path.error()));
  return read_fixture_image_file(root, *path);
}

}  // namespace tavrin::integrations::photos
