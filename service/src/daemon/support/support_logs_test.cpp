/*
 * Checks how log files are cut into lines, counted and described when they cannot be read, and how
 * whole texts are decoded. Every case goes through a real file in a temporary folder, since
 * splitting, byte-order marks and file kinds only show in an actual read.
 */
#include "daemon/support/support_logs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::daemon::support {
namespace {

namespace fs = std::filesystem;

// Each case checks the kept text and the whole file's count, then that the excerpt of a readable
// log is that same text with no notice around it.
TEST(SupportLogs, TailsSplitAtLineEndsAndCountEveryLine) {
  struct Case {
    std::string text;
    std::size_t n;
    std::string tail;
    std::uint64_t total;
  };
  const Case cases[] = {
      {"", 200, "", 0},
      {"\xEF\xBB\xBF", 200, "", 0},                                  // only a byte-order mark
      {"a\r\nb\n", 200, "a\nb", 2},                                  // no carriage return survives
      {"a\n\nb", 200, "a\n\nb", 3},                                  // the middle line is empty
      {"one\ntwo\nthree\n", 200, "one\ntwo\nthree", 3},              // no empty line after the last
      {"\xEF\xBB\xBFx\n\xEF\xBB\xBFy", 200, "x\n\xEF\xBB\xBFy", 2},  // a mark past the start stays
      {"a\rb\n", 200, "a\rb", 1},                                    // a lone carriage return is text
      {"ok\n\xC3(\n", 200, "ok\n\xEF\xBF\xBD(", 2},
      {"a\nb\nc\n", 2, "b\nc", 3},
  };
  tavrin::testing::TempDir dir;
  const fs::path file = dir.path() / "Quobel.log";
  for (const auto& c : cases) {
    // The same path is written anew for each case, so the expected total holds only if write_file
    // replaces the earlier content.
    tavrin::testing::write_file(file, c.text);
    const LogTail tail = log_tail(file, c.n);
    const auto* lines = std::get_if<LogTail::Lines>(&tail.state);
    // An empty file must still be in the Lines state, with a total of 0, and not count as missing.
    ASSERT_NE(lines, nullptr) << c.text;
    EXPECT_EQ(lines->text, c.tail) << c.text;
    EXPECT_EQ(lines->total_lines, c.total) << c.text;
    EXPECT_EQ(tail.total_lines(), c.total);
    EXPECT_EQ(log_excerpt_text(tail, file), c.tail);
  }
}

// With 1000 lines and 400 kept, the first one shown is 1000 - 400 + 1 = 601.
TEST(SupportLogs, TheLastLinesOfALongLog) {
  tavrin::testing::TempDir dir;
  const fs::path file = dir.path() / "daemon.log";
  std::string text;
  for (int i = 1; i <= 1000; ++i) text += "line " + std::to_string(i) + "\r\n";
  tavrin::testing::write_file(file, text);
  const LogTail tail = log_tail(file, 400);
  const auto& lines = std::get<LogTail::Lines>(tail.state);
  EXPECT_EQ(lines.total_lines, 1000u);
  EXPECT_TRUE(lines.text.starts_with("line 601\nline 602\n")) << lines.text.substr(0, 40);
  EXPECT_TRUE(lines.text.ends_with("\nline 1000"));
  // 400 lines joined have 399 line feeds between them and none after the last.
  EXPECT_EQ(std::count(lines.text.begin(), lines.text.end(), '\n'), 399);
}

// Compares the notices word for word, because the wording is what tells a reader that the log was
// not looked at.
TEST(SupportLogs, MissingAndUnreadableLogsSayWhichWithTheFullPath) {
  tavrin::testing::TempDir dir;
  // The parent folder does not exist either, and that too counts as a missing log, not an
  // unreadable one.
  const fs::path missing = dir.path() / "Logs" / "Quobel.log";
  const LogTail none = log_tail(missing, 200);
  EXPECT_TRUE(std::holds_alternative<LogTail::Missing>(none.state));
  EXPECT_EQ(none.total_lines(), std::nullopt);
  EXPECT_EQ(
      log_excerpt_text(none, missing),
      "(NO LOG FILE at " + missing.string() +
          " \u2014 nothing has ever written one. This is not an empty log: on a platform whose writer was "
          "never "
          "ported, a missing file is the normal case, so read this as \"could not look\" rather than \"the "
          "program was quiet\".)");

  // A folder or a FIFO in the log's place is unreadable, and reading never waits on the FIFO.
  const fs::path folder = dir.path() / "daemon.log";
  fs::create_directories(folder);
  const fs::path fifo = dir.path() / "fifo.log";
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here, so
  // a read that waited would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& file : {folder, fifo}) {
    const LogTail tail = log_tail(file, 200);
    const auto* unreadable = std::get_if<LogTail::Unreadable>(&tail.state);
    ASSERT_NE(unreadable, nullptr) << file;
    EXPECT_FALSE(unreadable->message.empty());
    EXPECT_EQ(tail.total_lines(), std::nullopt);
    EXPECT_EQ(log_excerpt_text(tail, file), "(COULD NOT READ the log at " + file.string() + " \u2014 " +
                                                unreadable->message +
                                                ". Its contents are unknown; this is not an empty log.)");
  }
}

// Unlike the log tail, this reading keeps carriage returns and line feeds as they are.
TEST(SupportLogs, WholeTextsLoseOnlyALeadingByteOrderMark) {
  tavrin::testing::TempDir dir;
  const fs::path file = dir.path() / "a.txt";
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The two bytes of the cut mark become a single U+FFFD, and of two whole marks in a row the
  // second survives.
  const Case cases[] = {
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB", "\xEF\xBF\xBD"},  // a cut mark is ill-formed text, not a mark
      {"\xEF\xBB\xBF\xEF\xBB\xBFhi", "\xEF\xBB\xBFhi"},
      {"a\r\nb\xFF", "a\r\nb\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    tavrin::testing::write_file(file, c.bytes);
    auto text = read_text_strip_bom(file);
    ASSERT_TRUE(text) << text.error().to_string();
    EXPECT_EQ(*text, c.text);
  }
  // The error kind must survive the call, so that a caller can tell a missing file from a failed
  // read.
  auto missing = read_text_strip_bom(dir.path() / "none.txt");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(ErrorKind::not_found)) << missing.error().to_string();
}

}  // namespace
}  // namespace tavrin::daemon::support
