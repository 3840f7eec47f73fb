/*
 * Finds and parses the photo manifest of a named fixture and derives stable ids for its photos.
 * Read and parse failures each gain a context naming the path, so the caller can tell the two
 * apart.
 */
#include "integrations/photos/fixture_photos.h"

#include <openssl/sha.h>

#include "utils/file_io.h"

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

// The same name gives the same id on each run, since nothing but its bytes is hashed.
std::string photo_fixture_uuid(std::string_view file) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(file.data()), file.size(), digest);
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  // Sixteen of the 32 digest bytes give 32 characters, high half first: 0xb0 becomes "b0".
  for (int i = 0; i < 16; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0xf]);
  }
  return out;
}

}  // namespace tavrin::integrations::photos
