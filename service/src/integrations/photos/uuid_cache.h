// The list of photo uuids a system photo library holds, kept by a photo-library helper as
// "uuid-cache.json" in the scratch folder's "photokit" folder. The service only reads it; on this
// platform nothing writes it, so it is normally absent.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"

namespace tavrin::integrations::photos {

struct PhotoKitUuidCache {
  std::string updated_at;
  std::vector<std::string> uuids;  // sorted, without duplicates once loaded
};

template <class V>
void describe(V& v, PhotoKitUuidCache& r) {
  v.record("PhotoKitUuidCache");
  v(codec::field("updated_at", r.updated_at));
  v(codec::field("uuids", r.uuids));
}

// <scratch folder>/photokit/uuid-cache.json.
std::filesystem::path photokit_uuid_cache_path();

// The read or parse error when the file is missing, unreadable or malformed.
Result<PhotoKitUuidCache> load_photokit_uuid_cache(
    const std::filesystem::path& file = photokit_uuid_cache_path());

// None without ids; else whether the local id (or, without one, the cloud id), cut at its first
// "/", is in the set (false for an empty set).
std::optional<bool> photokit_uuid_cache_contains(const PhotoKitUuidCache& cache,
                                                 const std::optional<std::string>& local_id,
                                                 const std::optional<std::string>& cloud_id);

}  // namespace tavrin::integrations::photos
