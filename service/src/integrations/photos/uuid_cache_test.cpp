/*
 * Checks loading from a temporary file and lookups in caches built by hand, covering bad files,
 * duplicates and ids with and without a suffix.
 */
#include "integrations/photos/uuid_cache.h"

#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::integrations::photos {
namespace {

TEST(PhotoKitUuidCache, LoadsAsASetAndMissingFilesAreErrors) {
  tavrin::testing::TempDir dir;
  const auto file = dir.path() / "uuid-cache.json";
  EXPECT_FALSE(load_photokit_uuid_cache(file));
  // The duplicate, unsorted uuids show the clean-up on loading, and the unknown key "extra" must
  // be ignored, not refused.
  tavrin::testing::write_file(file, R"({"updated_at":"2024-01-01","uuids":["B","A","B"],"extra":1})");
  auto cache = load_photokit_uuid_cache(file);
  ASSERT_TRUE(cache) << cache.error().to_string();
  EXPECT_EQ(cache->uuids, (std::vector<std::string>{"A", "B"}));
  tavrin::testing::write_file(file, R"({"uuids":[]})");
  EXPECT_FALSE(load_photokit_uuid_cache(file));  // updated_at is required
}

TEST(PhotoKitUuidCache, LooksUpTheLocalIdBeforeItsSuffix) {
  // Built by hand, so it skips the sorting done on load and must be in order already. The empty
  // string sorts first and is there for "/suffix" to match.
  PhotoKitUuidCache cache{"t", {"", "ABC"}};
  struct Case {
    std::optional<std::string> local, cloud;
    std::optional<bool> found;
  };
  for (const Case& c : {Case{"ABC/L0/001", std::nullopt, true}, Case{"abc", std::nullopt, false},
                        Case{"XYZ", "ABC", false},  // only the local id is looked up
                        Case{std::nullopt, "ABC/x", true}, Case{"/suffix", std::nullopt, true},
                        Case{std::nullopt, std::nullopt, std::nullopt}})
    EXPECT_EQ(photokit_uuid_cache_contains(cache, c.local, c.cloud), c.found) << c.local.value_or("-");
  // An id looked up in an empty set is a definite false; none is kept for the case without ids.
  EXPECT_EQ(photokit_uuid_cache_contains(PhotoKitUuidCache{}, "ABC", std::nullopt), false);
}

}  // namespace
}  // namespace tavrin::integrations::photos
