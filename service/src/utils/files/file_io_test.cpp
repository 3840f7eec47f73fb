/*
 * Exercises whole-text reads, reads beneath a root and folder creation against real files, pipes,
 * links and a device node. Refusals are checked as failed results, several by their exact message,
 * so rewording an error in the library breaks these tests. The folder-creation test also changes
 * the guarded-folder list, which outlives the call that sets it, and a local object clears it
 * again.
 */
#include "utils/files/file_io.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "platform/scratch_dir.h"

namespace tavrin::utils::file_io {
namespace {

TEST(FileIoRead, RefusesWhatIsNotARegularFileOrTooLarge) {
  auto dir = platform::ScratchDir::create("file-io");
  ASSERT_TRUE(dir) << dir.error().to_string();
  auto fifo = dir->path() / "pipe.md";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // With no writer a blocking open would wait for ever; the read must answer at once.
  auto pending = std::async(std::launch::async, [&] { return read_text(fifo); });
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto fifo_read = pending.get();
  ASSERT_FALSE(fifo_read);
  EXPECT_EQ(fifo_read.error().to_string(), "not a regular file");

  // A folder, then a character device: /dev/zero never reaches end of file, so a read that
  // accepted it could not finish by itself.
  EXPECT_FALSE(read_text(dir->path()));
  EXPECT_FALSE(read_text("/dev/zero"));

  auto note = dir->path() / "note.md";
  ASSERT_TRUE(write_text(note, "0123456789"));
  EXPECT_EQ(read_text(note).value(), "0123456789");
  // The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9.
  EXPECT_EQ(read_text(note, 10).value(), "0123456789");
  auto over = read_text(note, 9);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().to_string(), "file is larger than 9 bytes");

  // A huge file (sparse here) is refused by its size, not after the limit's worth of it is read.
  auto huge = dir->path() / "huge.md";
  ASSERT_TRUE(write_text(huge, ""));
  // Extending the empty file sets its size to 8 GiB without writing data. The 64-bit operand is
  // needed because 8 << 30 does not fit a 32-bit int.
  ASSERT_EQ(::truncate(huge.c_str(), std::int64_t{8} << 30), 0);
  auto peak_kb = [] {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
  };
  // ru_maxrss is a high-water mark that never falls, so the later difference is how far the read
  // raised the peak. Linux reports it in kilobytes, which makes the bound 64 MiB.
  const long before = peak_kb();
  auto refused = read_text(huge);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "file is larger than " + std::to_string(kDefaultReadLimit) + " bytes");
  EXPECT_LT(peak_kb() - before, 64 * 1024) << "the read held the file's first bytes";
}

TEST(FileIoRead, BeneathAFolderNoLinkIsFollowed) {
  auto dir = platform::ScratchDir::create("file-io-beneath");
  ASSERT_TRUE(dir) << dir.error().to_string();
  const auto root = dir->path() / "vault";
  ASSERT_TRUE(make_dirs(root / ".quobel"));
  ASSERT_TRUE(write_text(dir->path() / "outside.json", "{}"));
  ASSERT_TRUE(write_text(root / ".quobel/kept.json", "0123456789"));
  std::filesystem::create_symlink(dir->path() / "outside.json", root / ".quobel/link.json");
  std::filesystem::create_directory_symlink(root / ".quobel", root / "alias");
  ASSERT_EQ(::mkfifo((root / ".quobel/pipe.json").c_str(), 0600), 0);

  EXPECT_EQ(read_text_beneath(root, ".quobel/kept.json").value(), "0123456789");
  EXPECT_FALSE(read_text_beneath(root, ".quobel/kept.json", 9));
  // Three ways out of the plain path: a link as the last part, a link as a folder on the way
  // (refused even though its target lies inside the root), and a step above the root.
  EXPECT_FALSE(read_text_beneath(root, ".quobel/link.json"));
  EXPECT_FALSE(read_text_beneath(root, "alias/kept.json"));
  EXPECT_FALSE(read_text_beneath(root, "../outside.json"));
  auto fifo = read_text_beneath(root, ".quobel/pipe.json");
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().to_string(), "not a regular file");
}

TEST(FileIoMakeDirs, BelowAGuardedFolderNoFolderIsMadeThroughALink) {
  auto dir = platform::ScratchDir::create("file-io-make-dirs");
  ASSERT_TRUE(dir) << dir.error().to_string();
  const auto root = dir->path() / "vault";
  ASSERT_TRUE(make_dirs(root / "Notes"));
  std::filesystem::create_directories(dir->path() / "outside");
  std::filesystem::create_directory_symlink(dir->path() / "outside", root / "Notes/linked");
  set_guarded_folders({root});
  // The destructor runs however the test ends, so tests that follow in this process do not inherit
  // the guard.
  struct Unguard {
    ~Unguard() { set_guarded_folders({}); }
  } unguard;
  EXPECT_TRUE(make_dirs(root / "Notes/2026-05/items"));
  EXPECT_TRUE(std::filesystem::is_directory(root / "Notes/2026-05/items"));
  EXPECT_TRUE(make_dirs(root / "Notes/2026-05/items")) << "an existing folder is success";
  EXPECT_FALSE(make_dirs(root / "Notes/linked/items"));
  // A failed result is not enough: the folder must not have been made behind the link before the
  // failure was reported.
  EXPECT_FALSE(std::filesystem::exists(dir->path() / "outside/items"));
}

}  // namespace
}  // namespace tavrin::utils::file_io
