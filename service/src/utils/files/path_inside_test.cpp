/*
 * Checks path_inside on a table of paths that need not exist, since the comparison is purely
 * lexical.
 */
#include "utils/files/path_inside.h"

#include <gtest/gtest.h>

namespace tavrin::utils {
namespace {

namespace fs = std::filesystem;

TEST(PathInside, WholeComponentsOnly) {
  struct Case {
    fs::path path, dir;
    bool inside;
  };
  // The "bookkeeping2" row is the one a plain string-prefix comparison would get wrong.
  const Case cases[] = {
      {"/v/Notes/bookkeeping/2026/run.md", "/v/Notes/bookkeeping", true},
      {"/v/Notes/bookkeeping/2026/run.md", "/v/Notes/bookkeeping/", true},
      {"/v/Notes/bookkeeping2/2026/run.md", "/v/Notes/bookkeeping", false},
      {"/v/Registry/me/questions/a.md", "/v/Notes/bookkeeping", false},
  };
  for (const auto& c : cases) EXPECT_EQ(path_inside(c.path, c.dir), c.inside) << c.path;
}

}  // namespace
}  // namespace tavrin::utils
