#include "client/private_records.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "client/private_folder_test_support.h"

namespace tavrin::client {
namespace {

namespace fs = std::filesystem;

using PrivateRecordsTest = PrivateFolderTest;

std::string file_text(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

ino_t inode_of(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A link in a record's place holds nothing: it is neither read through nor written through, and
// what it points at stays as it was.
TEST_F(PrivateRecordsTest, ALinkInARecordsPlaceIsRefused) {
  ASSERT_TRUE(put_private_record_line("records", "/a", "/a\tone"));
  const fs::path record = private_record_file("records");
  const fs::path elsewhere = scratch_.path() / "elsewhere";
  std::ofstream(elsewhere) << "/b\tplanted\n";
  fs::remove(record);
  fs::create_symlink(elsewhere, record);

  EXPECT_EQ(private_record_line("records", "/b"), std::nullopt);
  const auto put = put_private_record_line("records", "/c", "/c\tthree");
  ASSERT_FALSE(put);
  EXPECT_NE(put.error().to_string().find("is a link"), std::string::npos) << put.error().to_string();
  EXPECT_EQ(file_text(elsewhere), "/b\tplanted\n");
  EXPECT_TRUE(fs::is_symlink(record));
}

// A put appends to the file it finds (no rewrite of what is there), and the last line of a key
// is its record.
TEST_F(PrivateRecordsTest, APutAppendsAndTheLastLineOfAKeyCounts) {
  ASSERT_TRUE(put_private_record_line("records", "/cards/a.md", "/cards/a.md\tanswered\t1"));
  const fs::path record = private_record_file("records");
  const ino_t first = inode_of(record);
  ASSERT_TRUE(put_private_record_line("records", "/cards/b.md", "/cards/b.md\tanswered\t2"));
  ASSERT_TRUE(put_private_record_line("records", "/cards/a.md", "/cards/a.md\tdismissed\t3"));
  EXPECT_EQ(inode_of(record), first);
  EXPECT_EQ(file_text(record),
            "/cards/a.md\tanswered\t1\n/cards/b.md\tanswered\t2\n/cards/a.md\tdismissed\t3\n");
  EXPECT_EQ(private_record_line("records", "/cards/a.md"), "/cards/a.md\tdismissed\t3");
  EXPECT_EQ(private_record_line("records", "/cards/b.md"), "/cards/b.md\tanswered\t2");
  EXPECT_EQ(private_record_line("records", "/cards/c.md"), std::nullopt);

  struct stat st {};
  ASSERT_EQ(::stat(record.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);

  // A line cut short by a crash holds nothing: the key's whole record before it still counts,
  // and the next put rewrites the file without the torn piece (and without the records of these
  // paths, which are gone).
  std::ofstream(record, std::ios::app) << "/cards/b.md\tansw";
  EXPECT_EQ(private_record_line("records", "/cards/b.md"), "/cards/b.md\tanswered\t2");
  ASSERT_TRUE(put_private_record_line("records", "/cards/c.md", "/cards/c.md\tanswered\t4"));
  EXPECT_EQ(private_record_line("records", "/cards/c.md"), "/cards/c.md\tanswered\t4");
  EXPECT_EQ(file_text(record).find("\tansw\n"), std::string::npos);
  EXPECT_TRUE(file_text(record).ends_with("/cards/c.md\tanswered\t4\n"));

  for (const auto& [key, line] : {std::pair{"", ""}, std::pair{"#x", "#x"}, std::pair{"a\tb", "a\tb\tc"},
                                  std::pair{"/a", "/a\nb"}, std::pair{"/a", "/b\tc"}})
    EXPECT_FALSE(put_private_record_line("records", key, line)) << key;
}

// The records stay bounded: past the appending floor the file is rewritten with each key's last
// line alone, and the records of cards that are gone are dropped.
TEST_F(PrivateRecordsTest, TheRecordsAreRewrittenBoundedDroppingCardsThatAreGone) {
  const fs::path cards = scratch_.path() / "cards";
  fs::create_directories(cards);
  const fs::path kept = cards / "kept.md";
  const fs::path gone = cards / "gone.md";
  std::ofstream(kept) << "card\n";
  std::ofstream(gone) << "card\n";
  ASSERT_TRUE(put_private_record_line("records", gone.string(), gone.string() + "\tanswered\tx"));
  fs::remove(gone);

  const fs::path record = private_record_file("records");
  const std::string padding(200, 'p');
  std::size_t largest = 0;
  for (int i = 0; i < 5000; ++i) {
    ASSERT_TRUE(put_private_record_line("records", kept.string(),
                                        kept.string() + "\tanswered\t" + std::to_string(i) + padding));
    largest = std::max<std::size_t>(largest, fs::file_size(record));
  }
  EXPECT_LE(largest, kPrivateRecordAppendFloor + 512);
  EXPECT_EQ(private_record_line("records", kept.string()), kept.string() + "\tanswered\t4999" + padding);
  EXPECT_EQ(private_record_line("records", gone.string()), std::nullopt);
  EXPECT_EQ(file_text(record).find(gone.string()), std::string::npos);
}

// Damage spoils only itself: a line holding a NUL is skipped, the other records still count and
// the next put rewrites the file without it.
TEST_F(PrivateRecordsTest, ALineWithANulSpoilsOnlyItself) {
  ASSERT_TRUE(put_private_record_line("records", "card-a", "card-a\tanswered\t1"));
  const fs::path record = private_record_file("records");
  std::ofstream(record, std::ios::app) << std::string("card-b\tan\0swered\n", 17);
  EXPECT_EQ(private_record_line("records", "card-a"), "card-a\tanswered\t1");
  EXPECT_EQ(private_record_line("records", "card-b"), std::nullopt);
  ASSERT_TRUE(put_private_record_line("records", "card-c", "card-c\tanswered\t3"));
  EXPECT_EQ(private_record_line("records", "card-a"), "card-a\tanswered\t1");
  EXPECT_EQ(private_record_line("records", "card-c"), "card-c\tanswered\t3");
  EXPECT_EQ(file_text(record).find('\0'), std::string::npos);
}

// No put takes the file past what its reader reads: at the bound, the file is rewritten.
TEST_F(PrivateRecordsTest, AFileAtItsBoundIsRewrittenNotAppendedTo) {
  ASSERT_TRUE(put_private_record_line("records", "card-a", "card-a\tanswered\t1"));
  const fs::path record = private_record_file("records");
  {
    // A rewrite that took most of the bound, so that appends are let run to twice that.
    std::ofstream out(record, std::ios::trunc);
    const std::string line = "/pad\t" + std::string(1000, 'p') + "\n";
    out << "#compacted\t" << kPrivateRecordLimit * 3 / 4 << "\ncard-a\tanswered\t1\n";
    for (long size = 0; size + 2 * static_cast<long>(line.size()) < kPrivateRecordLimit; size += line.size())
      out << line;
  }
  ASSERT_TRUE(put_private_record_line("records", "card-b", "card-b\tanswered\t" + std::string(4000, 'b')));
  EXPECT_LE(static_cast<long>(fs::file_size(record)), kPrivateRecordLimit);
  EXPECT_EQ(private_record_line("records", "card-a"), "card-a\tanswered\t1");
  EXPECT_EQ(private_record_line("records", "card-b"), "card-b\tanswered\t" + std::string(4000, 'b'));
}

}  // namespace
}  // namespace tavrin::client
