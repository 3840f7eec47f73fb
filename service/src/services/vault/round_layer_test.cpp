#include "services/vault/round_layer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "services/vault/vault_test_support.h"

namespace tavrin::services::vault {
namespace {

TEST(RoundLayer, MadeOwnOnlyOnceAndRemovedWhateverItHoldsThroughNoLink) {
  TempDir tmp;
  const fs::path files = tmp / "files";
  fs::create_directories(files);
  const std::string session = "qbl-dreamer-daily-v00000000-1";
  ASSERT_TRUE(make_round_layer(files, session));
  EXPECT_EQ(layer_upper(files, session), files / (session + ".layer") / "upper");
  EXPECT_EQ(layer_work(files, session), files / (session + ".layer") / "work");
  for (const fs::path& p :
       {round_layer_folder(files, session), layer_upper(files, session), layer_work(files, session)})
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all) << p;
  // A name claimed twice, or none, makes nothing.
  EXPECT_FALSE(make_round_layer(files, session));
  for (const char* bad : {"", ".hidden", "a/b", "../x"}) EXPECT_FALSE(make_round_layer(files, bad)) << bad;

  // What a round and the overlay leave: deep folders, a folder shut to everyone (as the
  // overlay's own "work/work"), a whiteout-like FIFO, and links out to what must stay.
  write_file(tmp / "outside" / "keep.md", "keep");
  const fs::path upper = layer_upper(files, session);
  write_file(upper / "Notes" / "a" / "b" / "n.md", "x");
  fs::create_directories(layer_work(files, session) / "work" / "index");
  write_file(layer_work(files, session) / "work" / "index" / "x", "");
  ASSERT_EQ(::chmod((layer_work(files, session) / "work" / "index").c_str(), 0), 0);
  ASSERT_EQ(::chmod((layer_work(files, session) / "work").c_str(), 0), 0);
  ASSERT_EQ(::mkfifo((upper / "fifo").c_str(), 0600), 0);
  fs::create_directory_symlink(tmp / "outside", upper / "Notes" / "out");
  fs::create_symlink(tmp / "outside" / "keep.md", upper / "keep.md");

  remove_round_layer(files, session);
  EXPECT_FALSE(fs::exists(fs::symlink_status(round_layer_folder(files, session))));
  EXPECT_EQ(read_file(tmp / "outside" / "keep.md"), "keep");
  EXPECT_EQ(fs::status(tmp / "outside").permissions() & fs::perms::owner_all, fs::perms::owner_all);
  remove_round_layer(files, session);  // gone already: nothing
  EXPECT_TRUE(make_round_layer(files, session));
}

}  // namespace
}  // namespace tavrin::services::vault
