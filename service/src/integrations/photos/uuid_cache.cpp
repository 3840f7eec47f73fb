/*
 * Loads a JSON list of photo uuids and answers whether an id is in it. Loading turns the list into
 * a sorted set, which the lookup's binary search relies on.
 */
#include "integrations/photos/uuid_cache.h"

#include <algorithm>

#include "codec/json_read.h"
#include "utils/files/file_io.h"
#include "utils/files/service_folders.h"

namespace tavrin::integrations::photos {

std::filesystem::path photokit_uuid_cache_path() {
  return utils::brand_scratch_dir() / "photokit" / "uuid-cache.json";
}

Result<PhotoKitUuidCache> load_photokit_uuid_cache(const std::filesystem::path& file) {
  auto text = utils::file_io::read_utf8_text(file);
  if (!text) return fail(std::move(text.error()));
  auto cache = codec::from_json_text<PhotoKitUuidCache>(*text);
  if (!cache) return cache;
  // Sorting comes first because unique drops only neighbouring equals: B, A, B becomes A, B, B and
  // then A, B.
  std::sort(cache->uuids.begin(), cache->uuids.end());
  cache->uuids.erase(std::unique(cache->uuids.begin(), cache->uuids.end()), cache->uuids.end());
  return cache;
}

std::optional<bool> photokit_uuid_cache_contains(const PhotoKitUuidCache& cache,
                                                 const std::optional<std::string>& local_id,
                                                 const std::optional<std::string>& cloud_id) {
  const std::optional<std::string>& id = local_id ? local_id : cloud_id;
  if (!id) return std::nullopt;
  // Without a slash, find gives npos and substr keeps the whole id. "ABC/L0/001" is looked up as
  // "ABC", and "/suffix" as the empty string. The comparison is exact, including case.
  const std::string key = id->substr(0, id->find('/'));
  return std::binary_search(cache.uuids.begin(), cache.uuids.end(), key);
}

}  // namespace tavrin::integrations::photos
