#include "utils/files/note_write_lock.h"

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using tavrin::testing::read_file;
using tavrin::testing::TempDir;
using tavrin::testing::write_file;

namespace tavrin::utils {
namespace {

// Read-change-write cycles from several threads, each naming the note its own way: with the
// lock shared across spellings no increment is lost.
TEST(NoteWriteLock, SerialisesReadChangeWriteAcrossSpellings) {
  TempDir dir;
  fs::create_directories(dir.path() / "voice");
  const fs::path note = dir.path() / "voice" / "n.md";
  write_file(note, "0");
  const std::vector<fs::path> spellings = {note, dir.path() / "voice" / "." / "n.md",
                                           dir.path() / "voice" / ".." / "voice" / "n.md",
                                           fs::relative(note)};
  constexpr int kRounds = 100;
  std::latch start(static_cast<std::ptrdiff_t>(spellings.size()));
  std::vector<std::thread> threads;
  for (const auto& spelling : spellings) {
    threads.emplace_back([&, spelling] {
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i) {
        NoteWriteLock lock(spelling);
        const int value = std::stoi(read_file(spelling));
        std::this_thread::yield();
        write_file(spelling, std::to_string(value + 1));
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(read_file(note), std::to_string(kRounds * static_cast<int>(spellings.size())));
}

// Different notes do not wait for each other: a holder of one can take another's lock.
TEST(NoteWriteLock, OtherNotesAreIndependent) {
  TempDir dir;
  NoteWriteLock a(dir.path() / "a.md");
  std::thread other([&] { NoteWriteLock b(dir.path() / "b.md"); });
  other.join();
  NoteWriteLock c(dir.path() / "c.md");
  SUCCEED();
}

}  // namespace
}  // namespace tavrin::utils
