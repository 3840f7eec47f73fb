#include "services/vault/round_layer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

#include <initializer_list>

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

// What the overlay shows the round: the upper's file or folder, the lower's where the upper has
// nothing, nothing where it whited the entry out, made a folder opaque above it, put a file in
// the way or holds a link or another special file (never followed).
TEST(RoundLayer, ReadsAsTheRoundSeesIt) {
  TempDir tmp;
  const fs::path upper = tmp / "upper";
  write_file(upper / "Drafts" / "letter.md", "the round's");
  write_file(upper / "Notes" / "file-in-the-way", "x");
  write_file(tmp / "outside" / "n.md", "outside");
  fs::create_directories(upper / "Opaque");
  fs::create_directories(upper / "Plain");
  ASSERT_EQ(::mknod((upper / "gone.md").c_str(), S_IFCHR | 0, makedev(0, 0)), 0);
  ASSERT_EQ(::mknod((upper / "Drafts" / "fifo").c_str(), S_IFIFO | 0600, 0), 0);
  fs::create_directory_symlink(tmp / "outside", upper / "Linked");
  fs::create_symlink(tmp / "outside" / "n.md", upper / "Drafts" / "link.md");
  const bool opaque = ::setxattr((upper / "Opaque").c_str(), "user.overlay.opaque", "y", 1, 0) == 0;
  struct Case {
    const char* path;
    LayerRead read;
  };
  for (const Case& c : std::initializer_list<Case>{{"Drafts/letter.md", LayerRead::upper},
                                                   {"Drafts", LayerRead::upper},
                                                   {"Drafts/other.md", LayerRead::lower},
                                                   {"Plain/n.md", LayerRead::lower},
                                                   {"Elsewhere/n.md", LayerRead::lower},
                                                   {"gone.md", LayerRead::removed},
                                                   {"gone.md/below.md", LayerRead::removed},
                                                   {"Notes/file-in-the-way/n.md", LayerRead::removed},
                                                   {"Drafts/fifo", LayerRead::removed},
                                                   {"Linked/n.md", LayerRead::removed},
                                                   {"Drafts/link.md", LayerRead::removed},
                                                   {"Drafts/../gone.md", LayerRead::removed}})
    EXPECT_EQ(round_layer_read(upper, c.path), c.read) << c.path;
  if (opaque) {
    EXPECT_EQ(round_layer_read(upper, "Opaque/n.md"), LayerRead::removed);
    EXPECT_EQ(round_layer_read(upper, "Opaque"), LayerRead::upper);
  }
  EXPECT_EQ(round_layer_read(tmp / "no-upper", "Drafts/letter.md"), LayerRead::lower);
}

}  // namespace
}  // namespace tavrin::services::vault
