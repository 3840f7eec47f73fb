#include "workers/media_watcher/media_candidates.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::workers {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::write_file;

// A link in the Media folder or a media folder, to a file or a folder, is never a candidate:
// what it points to may lie in a folder closed to the rounds that can write there.
TEST(MediaCandidates, LinksAreNeverTaken) {
  tavrin::testing::TempDir tmp;
  const fs::path media = tmp / "vault" / "Media";
  const fs::path chosen = tmp / "chosen";
  write_file(tmp / "closed" / "diary.jpg", "closed");
  write_file(media / "own.jpg", "own");
  write_file(chosen / "trip" / "beach.jpg", "beach");
  fs::create_symlink(tmp / "closed" / "diary.jpg", media / "diary.jpg");
  fs::create_directory_symlink(tmp / "closed", media / "closed");
  fs::create_symlink(tmp / "closed" / "diary.jpg", chosen / "diary.jpg");
  fs::create_directory_symlink(tmp / "closed", chosen / "trip" / "closed");

  auto found = collect_media_candidates(media, {chosen});
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<fs::path>{chosen / "trip" / "beach.jpg", media / "own.jpg"}));
  EXPECT_EQ(new_media_files(found, {}).size(), 2u);
}

}  // namespace
}  // namespace tavrin::workers
