/*
 * Runs the beneath-a-folder functions against real files, links, FIFOs and a huge sparse file
 * planted in a scratch folder. PlantedFolder builds that scene and picks, through a process-wide
 * switch, whether open_beneath tries openat2 first or walks component by component; the
 * FileBeneath tests run once each way and expect the same answers. The RemoveTreeAt tests cover
 * removal, including a race with a second thread and a tree past the depth bound. The last tests
 * read files whose size or owner is out of the ordinary.
 */
#include "platform/file_beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <thread>

#include "platform/scratch_dir.h"

namespace tavrin::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The temporary stream is closed at the end of its statement, so the bytes are written before the
// mode is set. Setting the mode explicitly makes it exact whatever the umask is.
void put(const fs::path& file, std::string_view bytes, unsigned mode = 0600) {
  std::ofstream(file, std::ios::binary) << bytes;
  fs::permissions(file, static_cast<fs::perms>(mode));
}

// A folder holding what a stranger could plant beside plain files, and a file outside it.
struct PlantedFolder {
  // Members are initialised in this order: `root` is built from `scratch`, so it has to come after
  // it.
  ScratchDir scratch{std::string_view("file-beneath")};
  fs::path root = scratch / "root";
  OwnedFd fd;
  explicit PlantedFolder(bool componentwise) {
    fs::create_directories(root / "sub");
    put(scratch / "outside", "outside");
    put(root / "plain", "hello");
    put(root / "sub" / "inner", "inner");
    put(root / "eight", "12345678");
    put(root / "seven", "1234567");
    // The `s` suffix keeps all three bytes; a plain literal would end at the NUL.
    put(root / "nul", "a\0b"s);
    put(root / "shared", "shared", 0644);
    EXPECT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    fs::create_symlink(root / "plain", root / "inner-link");
    fs::create_symlink(scratch / "outside", root / "out-link");
    fs::create_directory_symlink(root / "sub", root / "linked-sub");
    // Far past every bound, holding nothing on disk.
    OwnedFd huge(::open((root / "huge").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    // 2^33 bytes is 8 GiB of apparent size, made by extending an empty file.
    EXPECT_EQ(::ftruncate(huge.get(), off_t{1} << 33), 0);
    // O_PATH gives a descriptor that can anchor lookups but cannot itself be read, so list_folder
    // has to open a listing of its own.
    fd = OwnedFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    detail::force_componentwise_beneath(componentwise);
  }
  // The switch outlives the fixture object, so it is put back for the tests that run after this
  // one.
  ~PlantedFolder() { detail::force_componentwise_beneath(false); }
};

// The parameter is PlantedFolder's `componentwise`: false tries openat2 first, true forces the
// walk.
class FileBeneath : public ::testing::TestWithParam<bool> {};

TEST_P(FileBeneath, ReadsOnlyAPlainFileBelowTheFolderWithinItsRules) {
  PlantedFolder f(GetParam());
  const FileRules any{.limit = 64};
  const FileRules exact{.limit = 8, .exact_size = true};
  const FileRules text{.limit = 64, .text = true};
  const FileRules closed{.limit = 64, .own = true, .closed_to_others = true};
  struct Case {
    std::string path;
    FileRules rules;
    FileFault fault;
    std::string bytes;
  };
  // "seven" passes the size check (7 is not over 8) and is found short after reading. "plain" with
  // limit 4 and "huge" are refused from their status, before a byte is read. Paths leaving by ".."
  // or an absolute path report `link`, as EXDEV and ELOOP share that fault.
  const Case cases[] = {
      {"plain", any, FileFault::none, "hello"},
      {"sub/inner", any, FileFault::none, "inner"},
      {"./plain", any, FileFault::none, "hello"},
      {"eight", exact, FileFault::none, "12345678"},
      {"nul", any, FileFault::none, "a\0b"s},
      {"missing", any, FileFault::missing, ""},
      {"fifo", any, FileFault::not_plain, ""},  // refused, never waited on
      {"sub", any, FileFault::not_plain, ""},
      {"inner-link", any, FileFault::link, ""},
      {"out-link", any, FileFault::link, ""},
      {"linked-sub/inner", any, FileFault::link, ""},
      {"../outside", any, FileFault::link, ""},
      {"sub/../../outside", any, FileFault::link, ""},
      {(f.scratch / "outside").string(), any, FileFault::link, ""},
      {"plain\0/../../outside"s, any, FileFault::cannot_open, ""},
      {"seven", exact, FileFault::cut_short, ""},
      {"plain", FileRules{.limit = 4}, FileFault::too_large, ""},
      {"huge", any, FileFault::too_large, ""},
      {"nul", text, FileFault::holds_nul, ""},
      {"shared", closed, FileFault::open_to_others, ""},
      {"plain", closed, FileFault::none, "hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const FileRead read = read_file_beneath(f.fd.get(), c.path, c.rules);
    EXPECT_EQ(read.fault, c.fault);
    EXPECT_EQ(read.bytes, c.bytes);
  }
  // The table sees just `cannot_open` for a path with a NUL; the errno shows it was refused by the
  // NUL check and not by a failed open of "plain".
  EXPECT_EQ(read_file_beneath(f.fd.get(), "plain\0x"s, any).err, EINVAL);
}

TEST_P(FileBeneath, ListsAFolderBelowAsItsEntriesAreAndNoneThroughALink) {
  PlantedFolder f(GetParam());
  std::vector<std::string> seen;
  // Each name gets a mark for its type, so one comparison checks names, types and order together.
  for (const FolderEntry& e : list_folder_beneath(f.fd.get(), "."))
    seen.push_back(e.name + (e.type == EntryType::folder  ? "/"
                             : e.type == EntryType::link  ? "@"
                             : e.type == EntryType::other ? "|"
                                                          : ""));
  // list_folder sorts by name, so the expected order does not depend on the file system.
  EXPECT_EQ(seen, (std::vector<std::string>{"eight", "fifo|", "huge", "inner-link@", "linked-sub@", "nul",
                                            "out-link@", "plain", "seven", "shared", "sub/"}));
  EXPECT_EQ(list_folder_beneath(f.fd.get(), "sub").size(), 1u);
  EXPECT_TRUE(list_folder_beneath(f.fd.get(), "linked-sub").empty());
  // An empty listing does not say why; the errno confirms that the link was the reason.
  EXPECT_EQ(open_beneath(f.fd.get(), "linked-sub", O_RDONLY | O_DIRECTORY).err, ELOOP);
  EXPECT_TRUE(list_folder_beneath(f.fd.get(), "..").empty());
  EXPECT_TRUE(list_folder_beneath(f.fd.get(), "plain").empty());
}

TEST(ListFolder, EachEntryComesWithItsOwnStatus) {
  PlantedFolder f(false);
  // An overlay's whiteout, where the system lets anyone make one.
  const bool whiteout = ::mknod((f.root / "whiteout").c_str(), S_IFCHR | 0600, makedev(0, 0)) == 0;
  // Keyed by name, so each expected entry can be looked up whatever its place in the listing.
  std::map<std::string, struct stat> listed;
  for (const FolderEntry& e : list_folder(f.fd.get())) listed[e.name] = e.status;
  struct Case {
    std::string name;
    mode_t type;
    off_t size;  // -1: any
  };
  // A link's size is the length of the path it holds, so "inner-link" is compared with its
  // target's path length and not with the 5 bytes of "plain". A folder's size depends on the file
  // system and is left open.
  const Case cases[] = {
      {"eight", S_IFREG, 8},
      {"huge", S_IFREG, off_t{1} << 33},  // as it says, however little it holds
      {"sub", S_IFDIR, -1},
      {"fifo", S_IFIFO, 0},
      {"inner-link", S_IFLNK, static_cast<off_t>((f.root / "plain").native().size())},  // the link's own
      {"linked-sub", S_IFLNK, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(listed.contains(c.name));
    EXPECT_EQ(listed[c.name].st_mode & S_IFMT, c.type);
    if (c.size >= 0) {
      EXPECT_EQ(listed[c.name].st_size, c.size);
    }
  }
  EXPECT_EQ(listed["eight"].st_mode & 07777, 0600u);
  // Making a device node often needs privileges, so this part runs where mknod succeeded.
  if (whiteout) {
    EXPECT_TRUE(S_ISCHR(listed["whiteout"].st_mode));
    EXPECT_EQ(listed["whiteout"].st_rdev, makedev(0, 0));
  }
}

// What a tree removal must get through: deep folders, folders shut to everyone, a FIFO, and
// links out to what must stay, none of them followed.
TEST(RemoveTreeAt, RemovesAllOfItAndNothingALinkLeadsTo) {
  PlantedFolder f(false);
  const fs::path tree = f.root / "tree";
  fs::create_directories(tree / "a" / "b" / "c");
  put(tree / "a" / "b" / "c" / "n.md", "x");
  fs::create_directories(tree / "shut" / "inner");
  put(tree / "shut" / "inner" / "x", "");
  // The inner folder is shut first: once "shut" has mode 0, an ordinary user could no longer reach
  // "inner" by its path.
  ASSERT_EQ(::chmod((tree / "shut" / "inner").c_str(), 0), 0);
  ASSERT_EQ(::chmod((tree / "shut").c_str(), 0), 0);
  ASSERT_EQ(::mkfifo((tree / "fifo").c_str(), 0600), 0);
  fs::create_directory_symlink(f.root / "sub", tree / "a" / "to-sub");
  fs::create_symlink(f.scratch / "outside", tree / "to-outside");

  EXPECT_TRUE(remove_tree_at(f.fd.get(), "tree"));
  // symlink_status looks at the entry itself, so even a dangling link left under this name would
  // be seen.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_TRUE(fs::exists(f.root / "sub" / "inner"));
  EXPECT_TRUE(fs::exists(f.scratch / "outside"));
  // Removal adds owner rights to folders it enters; "sub" is reached by a link alone and has to
  // keep what it had.
  EXPECT_EQ(fs::status(f.root / "sub").permissions() & fs::perms::owner_all, fs::perms::owner_all);

  EXPECT_TRUE(remove_tree_at(f.fd.get(), "tree")) << "nothing there is nothing left";
  EXPECT_TRUE(remove_tree_at(f.fd.get(), "linked-sub"));  // the link itself
  EXPECT_TRUE(fs::exists(f.root / "sub" / "inner"));
  EXPECT_TRUE(remove_tree_at(f.fd.get(), "plain"));
  EXPECT_FALSE(fs::exists(f.root / "plain"));
  // Names that are empty, stand for the folder or its parent, or hold a slash are refused before
  // anything is looked up.
  for (const char* name : {"", ".", "..", "sub/inner"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(remove_tree_at(f.fd.get(), name));
  }
  EXPECT_TRUE(fs::exists(f.root / "sub" / "inner"));
}

// A writer swaps folders their owner may not enter for links out of the tree, again and again,
// while the tree is removed: whichever the remover meets, the links' target keeps its mode.
TEST(RemoveTreeAt, ChangesNoModeThroughALinkARacingWriterSwapsIn) {
  ScratchDir scratch{std::string_view("remove-race")};
  const fs::path outside = scratch / "outside";
  fs::create_directories(outside);
  fs::create_directories(scratch / "root");
  const OwnedFd root(::open((scratch / "root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(root);
  constexpr int kPairs = 32;
  int changed = 0;
  for (int trial = 0; trial < 40; ++trial) {
    // The remover would add owner write to a shut folder, turning 0500 into 0700, so a chmod that
    // went through a link shows. Set again for each trial, so that one change is not counted
    // twice.
    ASSERT_EQ(::chmod(outside.c_str(), 0500), 0);
    const fs::path tree = scratch / "root" / "tree";
    for (int i = 0; i < kPairs; ++i) {
      // Each pair is a mode-0 folder, which the remover has to chmod before listing, and a link to
      // `outside` that can take its place.
      fs::create_directories(tree / ("shut" + std::to_string(i)));
      ASSERT_EQ(::chmod((tree / ("shut" + std::to_string(i))).c_str(), 0), 0);
      fs::create_directory_symlink(outside, tree / ("swap" + std::to_string(i)));
    }
    // The writer renames relative to this descriptor, so it needs no path lookup while the tree is
    // being taken apart.
    const OwnedFd folder(::open(tree.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::atomic<bool> started = false, stop = false;
    std::thread writer([&] {
      started = true;
      // Until the remover has taken one of each pair away.
      for (bool any = true; any && !stop;) {
        // Stays false when no pair could be exchanged, that is, when each has lost a member; the
        // writer then ends by itself.
        any = false;
        for (int i = 0; i < kPairs; ++i) {
          const std::string shut = "shut" + std::to_string(i), swap = "swap" + std::to_string(i);
          // RENAME_EXCHANGE swaps the two names atomically, so neither is ever absent because of
          // the writer. Eight swaps bring a pair back to where it began.
          for (int n = 0; n < 8; ++n)
            if (::renameat2(folder.get(), shut.c_str(), folder.get(), swap.c_str(), RENAME_EXCHANGE) == 0)
              any = true;
        }
      }
    });
    while (!started) std::this_thread::yield();
    // The result is not checked, as the writer can make a removal fail halfway; what counts is the
    // mode of `outside`.
    remove_tree_at(root.get(), "tree");
    // Needed when the removal gave up with whole pairs left: the writer would go on swapping them
    // and join would not return.
    stop = true;
    writer.join();
    struct stat st {};
    ASSERT_EQ(::stat(outside.c_str(), &st), 0);
    if ((st.st_mode & 07777) != 0500) ++changed;
    // What a removal cut short by the writer left.
    std::error_code ec;
    // Links are skipped because fs::permissions follows them and would change `outside`. The
    // folders are opened to their owner so that remove_all can enter them.
    for (fs::directory_iterator it(tree, ec), end; !ec && it != end; it.increment(ec))
      if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(tree, ec);
  }
  EXPECT_EQ(changed, 0) << "trials in which the links' target was made enterable";
  EXPECT_TRUE(fs::is_directory(outside));
}

// "deep" is at depth 0 and 600 folders lie below it. The one at depth 512 is refused, so each
// folder above it stays non-empty and cannot be removed either.
TEST(RemoveTreeAt, ATreeDeeperThanItsBoundStays) {
  PlantedFolder f(false);
  OwnedFd level(::dup(f.fd.get()));
  ASSERT_EQ(::mkdirat(level.get(), "deep", 0700), 0);
  level = OwnedFd(::openat(level.get(), "deep", O_PATH | O_DIRECTORY | O_CLOEXEC));
  // Built one level at a time through descriptors, so no path grows with the depth; assigning to
  // `level` lets go of the level above.
  for (int i = 0; i < 600; ++i) {
    ASSERT_EQ(::mkdirat(level.get(), "d", 0700), 0);
    level = OwnedFd(::openat(level.get(), "d", O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(level);
  }
  EXPECT_FALSE(remove_tree_at(f.fd.get(), "deep"));
  EXPECT_TRUE(fs::is_directory(f.root / "deep" / "d"));
}

TEST_P(FileBeneath, MakesFoldersBelowButNeverThroughALink) {
  PlantedFolder f(GetParam());
  // make_folders_beneath goes straight to the component walk, so both parameter values take the
  // same way here.
  const Opened made = make_folders_beneath(f.fd.get(), "new/deeper");
  EXPECT_TRUE(made.fd) << made.err;
  EXPECT_TRUE(fs::is_directory(f.root / "new" / "deeper"));
  // mkdirat finds "linked-sub" in place and goes on; the open with O_NOFOLLOW then fails, before
  // "new" is made behind the link.
  EXPECT_EQ(make_folders_beneath(f.fd.get(), "linked-sub/new").err, ELOOP);
  // The walk checks every component before it makes the first folder, so a ".." leaves nothing
  // half made.
  EXPECT_EQ(make_folders_beneath(f.fd.get(), "../escaped").err, EXDEV);
  EXPECT_FALSE(fs::exists(f.root / "sub" / "new"));
  EXPECT_FALSE(fs::exists(f.scratch / "escaped"));
}

// Bool() yields false and true, which gives each TEST_P above its two runs.
INSTANTIATE_TEST_SUITE_P(OpenAt2AndWalk, FileBeneath, ::testing::Bool());

TEST(FileBeneathRead, AFileLongerThanItsStatusSaysIsRefusedPastTheLimit) {
  // /proc's files say they hold nothing and hold more: the bound holds while the bytes come.
  const OwnedFd proc(::open("/proc/self", O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(proc);
  // The status says 0 bytes, so the size check passes. The reader makes room for 17 bytes, one
  // past the limit, and filling them shows that the file is longer.
  EXPECT_EQ(read_file_beneath(proc.get(), "status", {.limit = 16}).fault, FileFault::too_large);
  const FileRead whole = read_file_beneath(proc.get(), "status", {.limit = 1 << 20});
  EXPECT_EQ(whole.fault, FileFault::none);
  EXPECT_NE(whole.bytes.find("Name:"), std::string::npos);
}

TEST(FileBeneathRead, AnotherUsersFileIsRefusedWhereTheRulesAskTheUsersOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  ScratchDir scratch(std::string_view("file-beneath"));
  put(scratch / "theirs", "theirs");
  // 65534 stands for any user other than the one running the test; the file keeps its bytes and
  // its mode 0600.
  ASSERT_EQ(::chown((scratch / "theirs").c_str(), 65534, 65534), 0);
  const OwnedFd fd(::open(scratch.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  EXPECT_EQ(read_file_beneath(fd.get(), "theirs", {.limit = 64, .own = true}).fault, FileFault::not_own);
  // Without `own` the same file reads normally, so the refusal above comes from the ownership rule
  // and not from the open.
  EXPECT_EQ(read_file_beneath(fd.get(), "theirs", {.limit = 64}).bytes, "theirs");
}

}  // namespace
}  // namespace tavrin::platform
