/*
 * Checks the inbox line format, the keys read back from an inbox text, and appending to real files
 * in a temporary folder. The first two work on strings alone; the last one covers a missing, an
 * unended and an empty file, then several threads writing to one file.
 */
#include "workers/triage_processor/task_inbox.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::workers {
namespace {

using tavrin::testing::read_file;
using tavrin::testing::write_file;

TEST(TaskInboxTest, LineForms) {
  // An urgency without a marker, such as "asap", passes silently. The date cases are one that is
  // too short, "2024-05", and one whose tenth byte falls inside a character. In the last case
  // "\r\n" turns into two blanks, since each byte is replaced by itself.
  struct Case {
    const char* task;
    const char* urgency;
    std::optional<std::string> captured_at;
    const char* line;
  } cases[] = {
      {"Call the plumber", "now", "2024-05-01T08:30:00Z",
       "- [ ] Call the plumber 🔴 (from voice memo 2024-05-01)\n"},
      {"Call the plumber", "soon", "2024-05-01",
       "- [ ] Call the plumber 🟡 (from voice memo 2024-05-01)\n"},
      {"Call the plumber", "asap", std::nullopt, "- [ ] Call the plumber (from voice memo unknown date)\n"},
      {"Call the plumber", "someday", "2024-05", "- [ ] Call the plumber (from voice memo unknown date)\n"},
      {"Call the plumber", "someday", "2024-05-0é",
       "- [ ] Call the plumber (from voice memo unknown date)\n"},
      {"Buy milk\n- [ ] injected\r\nline", "someday", "2024-05-01",
       "- [ ] Buy milk - [ ] injected  line (from voice memo 2024-05-01)\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(inbox_task_line(c.task, c.urgency, c.captured_at), c.line) << c.task;
}

TEST(TaskInboxTest, KnownTasksOfTheSeededInbox) {
  // Covers a done item with indentation, a repeated marker, a cut-off "- [" and lines that are not
  // items. "Café visit" keeps its é through lowercasing.
  const std::string inbox =
      "# Inbox\n\n## Tasks\n\n- [ ] Call the plumber about the leak 🔴 (from voice memo 2024-05-01)\n"
      "  - [x] call mom\n- [ ] Pay rent 🟡 🟡\n- [\n- [ ] Café visit 🔴 (from voice memo unknown "
      "date)\n"
      "_Last processed: never_\n";
  EXPECT_EQ(known_inbox_tasks(inbox),
            (KnownTasks{"call the plumber about the leak", "call mom", "pay rent", "café visit"}));
}

TEST(TaskInboxTest, AppendsInPlace) {
  tavrin::testing::TempDir tmp;
  const auto missing = tmp.path() / "todos" / "inbox.md";
  ASSERT_TRUE(append_inbox_line(missing, "- [ ] a\n"));
  ASSERT_TRUE(append_inbox_line(missing, "- [ ] b\n"));
  EXPECT_EQ(read_file(missing), "# Inbox\n\n- [ ] a\n- [ ] b\n");

  const auto unended = tmp.path() / "unended.md";
  write_file(unended, "# Inbox\n\n_Last processed: never_");
  ASSERT_TRUE(append_inbox_line(unended, "- [ ] a\n"));
  EXPECT_EQ(read_file(unended), "# Inbox\n\n_Last processed: never_\n- [ ] a\n");

  const auto empty = tmp.path() / "empty.md";
  write_file(empty, "");
  ASSERT_TRUE(append_inbox_line(empty, "- [ ] a\n"));
  // An existing empty file gets a line break but no heading, unlike a missing one.
  EXPECT_EQ(read_file(empty), "\n- [ ] a\n");

  // Writers of this process never interleave their lines.
  const auto shared = tmp.path() / "shared.md";
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < 50; ++i) EXPECT_TRUE(append_inbox_line(shared, fmt::format("- [ ] {} {}\n", w, i)));
    });
  for (auto& t : writers) t.join();
  const std::string all = read_file(shared);
  // The heading brings 2 line breaks and 4 threads times 50 lines bring 200. A heading written
  // twice by racing threads would raise the count.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 2 + 200);
}

}  // namespace
}  // namespace tavrin::workers
