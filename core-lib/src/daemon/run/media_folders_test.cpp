/*
 * Runs the folder resolution over a table of configured lists and defaults, comparing the exact
 * order of the result.
 */
#include "daemon/run/media_folders.h"

#include <gtest/gtest.h>

namespace tavrin::daemon {
namespace {

using Paths = std::vector<std::filesystem::path>;

// In the first case sorting gives /m/photos twice and then /m/photos/2024; the repeat is dropped
// first, then the sub-folder. The last case lists a child before its parent, so the result must
// not depend on input order.
TEST(ResolveMediaFoldersTest, SortsDropsDuplicatesAndNestedFolders) {
  struct Case {
    const char* what;
    std::optional<std::vector<std::string>> configured;
    Paths defaults;
    Paths expected;
  } cases[] = {
      {"duplicate and sub-folder", std::vector<std::string>{"/m/photos", "/m/photos/2024", "/m/photos"}, {},
       {"/m/photos"}},
      {"present but empty ignores the defaults", std::vector<std::string>{}, {"/d"}, {}},
      {"absent uses the defaults", std::nullopt, {"/d/b", "/d/a"}, {"/d/a", "/d/b"}},
      {"a shared text prefix is not nesting", std::vector<std::string>{"/a/bc", "/a/b"}, {}, {"/a/b", "/a/bc"}},
      {"deeply nested under a later sibling", std::vector<std::string>{"/x/y/z/w", "/x/y", "/q"}, {}, {"/q", "/x/y"}},
  };
  for (const auto& c : cases) {
    models::AppConfig config;
    config.media_folders = c.configured;
    EXPECT_EQ(resolve_media_folders(config, c.defaults), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace tavrin::daemon
