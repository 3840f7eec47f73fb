/*
 * Runs read_log_tail over small texts, a file larger than its read buffer, a missing path and a
 * pipe, checking the kept lines and the total separately.
 */
#include "utils/files/log_tail.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::utils {
namespace {

namespace fs = std::filesystem;

TEST(LogTail, LastLinesAndTheirCount) {
  struct Case {
    std::string text;
    std::size_t n;
    std::vector<std::string> lines;
    std::uint64_t total;
  };
  const Case cases[] = {
      {"", 5, {}, 0},
      {"\n", 5, {""}, 1},
      {"a\nb\nc\n", 2, {"b", "c"}, 3},
      {"a\nb\nc", 100, {"a", "b", "c"}, 3},  // no final line feed: the last line still counts
      {"a\r\nb\r\n", 5, {"a", "b"}, 2},      // Windows line ends
      {"a\rb\r", 5, {"a\rb\r"}, 1},          // a carriage return alone stays
      {"\xEF\xBB\xBFstart\nend\n", 5, {"start", "end"}, 2},
      {"\xEF\xBB\xBF", 5, {}, 0},  // only the mark: no line
      {"\xEF\xBB\xBF\n", 5, {""}, 1},
      {"x\n\xEF\xBB\xBFy\n", 5, {"x", "\xEF\xBB\xBFy"}, 2},  // only a leading mark is dropped
      {"ok\n\xff\n", 5, {"ok", "\xEF\xBF\xBD"}, 2},          // ill-formed bytes replaced
      {"a\nb\n", 0, {}, 2},
  };
  tavrin::testing::TempDir dir;
  const fs::path file = dir.path() / "daemon.log";
  for (const auto& c : cases) {
    // One file is rewritten for each case, so the cases rely on write_file replacing the old text.
    tavrin::testing::write_file(file, c.text);
    auto tail = read_log_tail(file, c.n);
    ASSERT_TRUE(tail) << c.text;
    EXPECT_EQ(tail->lines, c.lines) << c.text;
    EXPECT_EQ(tail->total, c.total) << c.text;
  }
}

TEST(LogTail, LinesAcrossReadsAndARunawayLine) {
  tavrin::testing::TempDir dir;
  const fs::path file = dir.path() / "big.log";
  std::string text;
  // These lines come to 208890 bytes, more than three reads of 65536, so some lines are split
  // between two reads and must be joined again.
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
  text += std::string(3u << 20, 'x') + "\nlast";
  tavrin::testing::write_file(file, text);
  auto tail = read_log_tail(file, 3);
  ASSERT_TRUE(tail);
  // 20000 numbered lines, the runaway line and the unterminated "last" make 20002; the cut line
  // still counts once.
  EXPECT_EQ(tail->total, 20002u);
  ASSERT_EQ(tail->lines.size(), 3u);
  EXPECT_EQ(tail->lines[0], "line 19999");
  // The reader stops storing this line at 1048580 bytes (its limit plus 4), well under the 2097152
  // allowed here. Finding nothing but 'x' shows that the skipped rest did not spill into the next
  // line.
  EXPECT_LT(tail->lines[1].size(), 2u << 20);
  EXPECT_EQ(tail->lines[1].find_first_not_of('x'), std::string::npos);
  EXPECT_EQ(tail->lines[2], "last");
}

TEST(LogTail, MissingFilesAndFifosAreErrorsNotHangs) {
  tavrin::testing::TempDir dir;
  auto missing = read_log_tail(dir.path() / "none.log", 10);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(ErrorKind::not_found)) << missing.error().to_string();
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.log").c_str(), 0600), 0);
  auto fifo = read_log_tail(dir.path() / "fifo.log", 10);
  ASSERT_FALSE(fifo);
  // A pipe exists but is refused, so its error must stay distinguishable from that of a missing
  // log.
  EXPECT_FALSE(fifo.error().is(ErrorKind::not_found));
}

}  // namespace
}  // namespace tavrin::utils
