#include "services/round_take/round_layer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

#include <unistd.h>

#include <fstream>
#include <initializer_list>

#include <fmt/format.h>

#include "services/vault/vault_test_support.h"

namespace tavrin::services::round_take {
namespace {

using namespace vault::testing;

// A layer lies in a space of the round's own: bounded (a write past it is told "no space", and the
// layer says it is full), read from here through its keeper, nothing of it on the disk of the
// folder; made once per name, and freed whole with the keeper when it is removed.
TEST(RoundLayer, MadeInASpaceOfItsOwnAndFreedWithIt) {
  TempDir tmp;
  const fs::path files = tmp / "files";
  fs::create_directories(files);
  const std::string session = "qbl-dreamer-daily-v00000000-1";
  auto made = make_round_layer(files, session, 1 << 20);
  if (!made && made.error().is(ErrorKind::unavailable)) GTEST_SKIP() << made.error().to_string();
  ASSERT_TRUE(made) << made.error().to_string();
  EXPECT_EQ(made->upper, files / (session + ".layer") / "upper");
  EXPECT_EQ(made->work, files / (session + ".layer") / "work");
  const fs::path upper = layer_upper(files, session);
  EXPECT_EQ(upper, platform::layer_keeper_view(made->keeper, made->upper));
  EXPECT_EQ(fs::status(upper).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(round_layer_full(files, session));
  {
    std::ofstream big(upper / "big.bin", std::ios::binary);
    const std::string chunk(64 * 1024, 'x');
    for (int i = 0; i < 32 && big; ++i) big << chunk << std::flush;
    EXPECT_FALSE(big) << "2 MiB fit in a space of 1 MiB";
  }
  EXPECT_EQ(round_layer_full(files, session), std::optional<std::uint64_t>(1 << 20));
  // On this side the layer's folder holds only its keeper's record.
  std::vector<std::string> here;
  for (const auto& e : fs::directory_iterator(round_layer_folder(files, session)))
    here.push_back(e.path().filename().string());
  EXPECT_EQ(here, std::vector<std::string>{"keeper"});
  // A name claimed twice, or none, makes nothing.
  EXPECT_TRUE(make_round_layer(files, session, 1 << 20).error().is(ErrorKind::busy));
  for (const char* bad : {"", ".hidden", "a/b", "../x"})
    EXPECT_FALSE(make_round_layer(files, bad, 1 << 20)) << bad;

  remove_round_layer(files, session);
  EXPECT_FALSE(fs::exists(fs::symlink_status(round_layer_folder(files, session))));
  EXPECT_FALSE(round_layer_keeper(files, session));
  std::error_code ec;
  EXPECT_FALSE(fs::exists(upper, ec)) << "the space outlived its removal";
  remove_round_layer(files, session);  // gone already: nothing
  EXPECT_TRUE(make_round_layer(files, session, 1 << 20));
  remove_round_layer(files, session);
}

// A layer whose folder someone else removes (the vault's data folder deleted with it, the service
// gone) frees its space: its keeper ends at once, never left running for good.
TEST(RoundLayer, ItsKeeperEndsWhenItsFolderIsRemovedUnderIt) {
  TempDir tmp;
  const fs::path files = tmp / "files";
  fs::create_directories(files);
  const std::string session = "qbl-dreamer-daily-v00000000-2";
  auto made = make_round_layer(files, session, 1 << 20);
  if (!made && made.error().is(ErrorKind::unavailable)) GTEST_SKIP() << made.error().to_string();
  ASSERT_TRUE(made) << made.error().to_string();
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, made->keeper.pid, 0));
  ASSERT_GE(pidfd, 0);
  // Another layer's folder going beside it ends nothing.
  fs::create_directories(files / "other.layer");
  fs::remove(files / "other.layer");
  pollfd ended{pidfd, POLLIN, 0};
  EXPECT_EQ(::poll(&ended, 1, 200), 0) << "the keeper ended for another folder's removal";
  fs::remove_all(round_layer_folder(files, session));
  ended.revents = 0;
  EXPECT_EQ(::poll(&ended, 1, 20000), 1) << "the keeper outlived its folder";
  ::close(pidfd);
}

// A layer an earlier run left on the disk is removed whatever the round and the overlay left in
// it: deep folders, a folder shut to everyone (as the overlay's own "work/work"), a FIFO and links
// out to what must stay, none of it followed.
TEST(RoundLayer, AnEarlierLayerOnTheDiskIsRemovedThroughNoLink) {
  TempDir tmp;
  const fs::path files = tmp / "files";
  const std::string session = "qbl-dreamer-daily-v00000000-1";
  const fs::path layer = round_layer_folder(files, session);
  write_file(tmp / "outside" / "keep.md", "keep");
  write_file(layer / "upper" / "Notes" / "a" / "b" / "n.md", "x");
  EXPECT_EQ(layer_upper(files, session), layer / "upper") << "no keeper: the folder on the disk";
  fs::create_directories(layer / "work" / "work" / "index");
  write_file(layer / "work" / "work" / "index" / "x", "");
  ASSERT_EQ(::chmod((layer / "work" / "work" / "index").c_str(), 0), 0);
  ASSERT_EQ(::chmod((layer / "work" / "work").c_str(), 0), 0);
  ASSERT_EQ(::mkfifo((layer / "upper" / "fifo").c_str(), 0600), 0);
  fs::create_directory_symlink(tmp / "outside", layer / "upper" / "Notes" / "out");
  fs::create_symlink(tmp / "outside" / "keep.md", layer / "upper" / "keep.md");
  // A record naming a process that is no keeper (this one) is none: nothing is ended.
  write_file(layer / "keeper", fmt::format("{} 1 2 3\n", ::getpid()));
  EXPECT_FALSE(round_layer_keeper(files, session));

  remove_round_layer(files, session);
  EXPECT_FALSE(fs::exists(fs::symlink_status(layer)));
  EXPECT_EQ(read_file(tmp / "outside" / "keep.md"), "keep");
  EXPECT_EQ(fs::status(tmp / "outside").permissions() & fs::perms::owner_all, fs::perms::owner_all);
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
}  // namespace tavrin::services::round_take
