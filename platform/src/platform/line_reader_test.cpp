/*
 * Runs LineReader over real pipes, once with a buffer smaller than a line and once with a line
 * that arrives in two halves around a deadline.
 */
#include "platform/line_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace tavrin::platform {
namespace {

using namespace std::chrono_literals;

TEST(LineReader, LinesLongerThanTheBufferAndTheLastPiece) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string long_line = std::string(20, 'x') + "\n";
  const std::string text = "a\r\n" + long_line + "tail";
  ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fds[1]);
  // With 8 bytes a read, the first brings "a\r\n" and five x. Those five move with the reader, and
  // two more reads add 8 x, then 7 x and the line feed: 20 in all.
  LineReader reader(fds[0], 8);
  std::string line;
  ASSERT_EQ(reader.read_line(line), LineReader::Status::line);
  EXPECT_EQ(line, "a\r\n");
  // Moving the reader keeps what it had buffered.
  LineReader moved = std::move(reader);
  ASSERT_EQ(moved.read_line(line), LineReader::Status::line);
  EXPECT_EQ(line, long_line);
  ASSERT_EQ(moved.read_line(line), LineReader::Status::line);
  EXPECT_EQ(line, "tail");
  EXPECT_EQ(moved.read_line(line), LineReader::Status::end);
}

TEST(LineReader, DeadlineKeepsThePartialLine) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "par", 3), 3);
  LineReader reader(fds[0]);
  std::string line;
  // The write end is still open, so the read cannot end the wait; only the deadline does.
  EXPECT_EQ(reader.read_line(line, std::chrono::steady_clock::now() + 50ms), LineReader::Status::timed_out);
  ASSERT_EQ(::write(fds[1], "tial\n", 5), 5);
  ASSERT_EQ(reader.read_line(line, std::chrono::steady_clock::now() + 30s), LineReader::Status::line);
  EXPECT_EQ(line, "partial\n");
  ::close(fds[1]);
}

}  // namespace
}  // namespace tavrin::platform
