/*
 * Builds small vaults in a temporary folder and checks what the studio readers make of them: which
 * folders count as studios, how briefs are counted and ordered, and how frontmatter is parsed. The
 * awkward entries sit beside good ones, so a test shows both that they are left out and that the
 * rest still comes through. The last test also calls the writers, which must refuse the same names
 * as the readers.
 */
#include "services/other_editions/studios/studio_folder.h"

#include <gtest/gtest.h>

#include "services/other_editions/studios/studio_files.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

// GoogleTest makes a new fixture object for each test, so each one starts with its own empty
// vault. The helpers do not check names, which lets a test lay down entries the readers have to
// refuse.
class StudioFolderTest : public ::testing::Test {
 protected:
  fs::path studio(std::string_view name) const { return dir_.path() / kStudiosRoot / name; }
  void write(const fs::path& p, std::string_view text) { ::tavrin::testing::write_file(p, text); }
  void brief(std::string_view studio_name, std::string_view file, std::string_view text) {
    write(studio(studio_name) / "queue" / file, text);
  }
  ::tavrin::testing::TempDir dir_;
};

TEST_F(StudioFolderTest, SummariesListAndQueues) {
  write(studio("content") / "CHARTER.md",
        "---\nrecord: studio\nname: content\n---\n\n# Content studio\n\nMakes the words that\n  explain the "
        "product.\n\n"
        "## What it owns\n\n- this\n");
  // The quotes around the map must be gone in the summary: acme, not "acme".
  brief("content", "2025-05-01-a.md",
        "---\nrecord: brief\nstatus: working\nmap: \"acme\"\n---\n\n# First piece\n");
  brief("content", "2025-05-02-b.md", "# Second piece\n\nNo frontmatter at all.\n");
  brief("content", "2025-05-03-c.md", "---\nstatus: done\n---\n# Shipped\n");
  // The first status with a value wins, so this brief is "later", which is no known status and
  // counts as open. Without a heading its title falls back to the file name.
  brief("content", "2025-05-04-d.md", "---\nstatus: later\nstatus: working\n---\nno heading\n");
  brief("content", "2025-05-05-e.md", "---\nstatus: blocked\n---\n# Waiting\n");
  // Neither this file nor the folder below may count: one lacks the .md ending, the other has it
  // but is no regular file. Were the text file read, working would be 2.
  write(studio("content") / "queue" / "notes.txt", "---\nstatus: working\n---\n");
  fs::create_directories(studio("content") / "queue" / "sub.md");
  // A charter without a heading, its frontmatter unreadable because of CRLF lines.
  write(studio("analytics") / "CHARTER.md", "---\r\nrecord: studio\r\n---\r\n\r\nCounts what matters.\r\n");
  fs::create_directories(studio("no-charter"));
  // The charter in this folder is fine, so the name alone keeps it out of the list.
  fs::create_directories(dir_.path() / kStudiosRoot / "Bad Name");
  write(dir_.path() / kStudiosRoot / "Bad Name" / "CHARTER.md", "# Bad\n");

  const auto all = list_studios(dir_.path());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "analytics");
  EXPECT_EQ(all[0].title, "analytics");
  // With CRLF the fences are not recognised and the whole text is the body. Its first three lines,
  // trimmed of their "\r", join into the purpose, and the blank line ends it before "Counts what
  // matters."
  EXPECT_EQ(all[0].purpose, "--- record: studio ---");
  EXPECT_EQ(all[0].folder, "Notes/brimlo/studios/analytics");
  EXPECT_TRUE(all[0].queue.empty());

  const StudioSummary& c = all[1];
  EXPECT_EQ(c.title, "Content studio");
  EXPECT_EQ(c.purpose, "Makes the words that explain the product.");
  // Open is 2 from b, which has no status, and d with its unknown one; a is working, e blocked and
  // c done.
  EXPECT_EQ((std::vector<std::uint64_t>{c.open, c.working, c.blocked, c.done}),
            (std::vector<std::uint64_t>{2, 1, 1, 1}));
  // The done brief c is counted above but has no place in the queue.
  EXPECT_EQ(c.queue, (std::vector<BriefSummary>{
                         {"queue/2025-05-05-e.md", "Waiting", "blocked", std::nullopt},
                         {"queue/2025-05-04-d.md", "2025-05-04-d.md", "later", std::nullopt},
                         {"queue/2025-05-02-b.md", "Second piece", "open", std::nullopt},
                         {"queue/2025-05-01-a.md", "First piece", "working", "acme"},
                     }));
  EXPECT_EQ(serialize_brief_summary(c.queue[3]),
            R"({"file":"queue/2025-05-01-a.md","title":"First piece","status":"working","map":"acme"})");
  // One studio's summary takes a brief from the other, one without a map, so that the expected
  // JSON shows both the nested record and a null.
  StudioSummary small = all[0];
  small.queue = {c.queue[2]};
  EXPECT_EQ(
      serialize_studio_summary(small),
      R"({"name":"analytics","title":"analytics","purpose":"--- record: studio ---","folder":"Notes/brimlo/studios/analytics","open":0,"working":0,"blocked":0,"done":0,"queue":[{"file":"queue/2025-05-02-b.md","title":"Second piece","status":"open","map":null}]})");
}

TEST_F(StudioFolderTest, QueueFilesThatAreNotUtf8AreLeftOut) {
  write(studio("content") / "CHARTER.md", "# Content\n");
  brief("content", "2025-05-01-a.md", "# Kept\n");
  // The bytes 0xFF and 0xFE never occur in UTF-8. The brief must disappear from the queue and from
  // the counts alike, without taking its neighbour along.
  brief("content", "2025-05-02-b.md", std::string("# Broken \xff\xfe\n"));
  const auto all = list_studios(dir_.path());
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].queue,
            (std::vector<BriefSummary>{{"queue/2025-05-01-a.md", "Kept", "open", std::nullopt}}));
  EXPECT_EQ(all[0].open, 1u);
}

TEST_F(StudioFolderTest, FrontmatterHelpers) {
  // In order: an empty value is passed over, blanks and quotes are stripped, only the first colon
  // splits, a missing closing fence and CRLF fences give no block, and the key's case matters.
  struct Case {
    std::string text, key;
    std::optional<std::string> value;
  } cases[] = {
      {"---\nstatus: \"\"\nstatus: open\n---\n", "status", "open"},
      {"---\n status : \"done\" \n---\n", "status", "done"},
      {"---\nstatus: a: b\n---\n", "status", "a: b"},
      {"---\nstatus: open\n", "status", std::nullopt},
      {"---\r\nstatus: open\r\n---\r\n", "status", std::nullopt},
      {"---\nStatus: open\n---\n", "status", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(studio_frontmatter_value(c.text, c.key), c.value) << c.text;
  EXPECT_EQ(text_after_frontmatter("---\na: 1\n---tail\nbody"), "tail\nbody");
  EXPECT_EQ(text_after_frontmatter("no frontmatter"), "no frontmatter");
  // "## Sub" and "#NoBlank" do not begin with "# ", so the third line is the first that qualifies.
  EXPECT_EQ(first_heading_title("## Sub\n#NoBlank\n#   Title  \n# Other"), "Title");
  EXPECT_EQ(first_heading_title("## only\n"), std::nullopt);
}

TEST_F(StudioFolderTest, NamesThatAreNotSlugsAndLinksAreRefused) {
  write(studio("content") / "CHARTER.md", "# Content\n");
  write(dir_.path() / "Content" / "CHARTER.md", "# Outside\n");
  write(dir_.path() / "outside" / "CHARTER.md", "# Outside\n");
  write(dir_.path() / "outside" / "queue" / "2025-01-01-x.md", "# Outside brief\n");
  EXPECT_TRUE(studio_exists(dir_.path(), "content"));
  // As a path, "content/" would lead to the studio that does exist, so only the name check can
  // refuse it.
  for (const std::string name : {"../x", "Content", "../../outside", "", "content/"}) {
    EXPECT_FALSE(studio_exists(dir_.path(), name)) << name;
    EXPECT_EQ(read_studio_summary(dir_.path(), name, "# T\n"), std::nullopt) << name;
    EXPECT_FALSE(write_studio_brief(dir_.path(), {name, {}, {}, {}, "T", "text", "2025-01-01"})) << name;
    EXPECT_FALSE(create_studio_files(dir_.path(), {name, "words", "T", "P", "2025-01-01"})) << name;
  }
  // A linked charter or queue is not followed out of the vault.
  fs::create_directories(studio("linked"));
  fs::create_symlink(dir_.path() / "outside" / "CHARTER.md", studio("linked") / "CHARTER.md");
  // The refused calls above made no queue for this studio, so the name is still free for the link.
  fs::create_symlink(dir_.path() / "outside" / "queue", studio("content") / "queue");
  EXPECT_FALSE(studio_exists(dir_.path(), "linked"));
  const auto all = list_studios(dir_.path());
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, "content");
  // The linked folder holds a real brief, which would show up here if the link were followed.
  EXPECT_TRUE(all[0].queue.empty());
}

}  // namespace
}  // namespace tavrin::services
