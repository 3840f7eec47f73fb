/*
 * Covers the two ways the comparison can go: by canonical path for files on disk, and by
 * normalised text for paths that do not exist.
 */
#include "utils/files/same_file_path.h"

#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::utils {
namespace {

namespace fs = std::filesystem;

TEST(SameFilePath, ExistingFilesCompareCanonically) {
  testing::TempDir dir;
  const fs::path batch = dir.path() / "maps" / "m" / "drafts" / "batch.md";
  testing::write_file(batch, "x");
  testing::write_file(dir.path() / "other.md", "y");
  fs::create_directory_symlink(dir.path() / "maps", dir.path() / "link");

  struct Case {
    fs::path other;
    bool same;
  };
  // No "campaigns" folder is ever made, so that path cannot be made canonical and the row is
  // answered by the lexical comparison. The row through "link" needs the canonical one, as its
  // text differs from the batch path.
  const Case cases[] = {
      {batch, true},
      {dir.path() / "maps" / "m" / "campaigns" / ".." / "drafts" / "batch.md", true},
      {dir.path() / "maps" / "." / "m" / "drafts" / "batch.md", true},
      {dir.path() / "link" / "m" / "drafts" / "batch.md", true},
      {dir.path() / "other.md", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_file_path(batch, c.other), c.same) << c.other;
}

TEST(SameFilePath, MissingFilesCompareByNormalisedComponents) {
  struct Case {
    fs::path a, b;
    bool same;
  };
  // In the third row the trailing separator leaves an empty last component, which is dropped, so
  // both sides become "/v/maps/m".
  const Case cases[] = {
      {"/v/maps/m/drafts/b.md", "/v/maps/x/../m/drafts/./b.md", true},
      {"/v/maps/m/drafts/b.md", "/v/maps/m/drafts/c.md", false},
      {"/v/maps/m", "/v/maps/m/", true},
      {"/v/maps/m/drafts/b.md", "/v/maps/m/drafts/b.md.tmp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_file_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace tavrin::utils
