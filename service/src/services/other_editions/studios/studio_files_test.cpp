/*
 * Pins down the exact text, file names and errors that the studio writers produce. The text
 * builders are compared with literal strings, so a change of one character in a template fails
 * here. The disk tests work in a temporary folder and read the result back, partly through
 * list_studios, which ties what is written to what the reader understands. Within such a test the
 * steps build on each other: a studio is created before briefs go into its queue, and the counts
 * at the end depend on the earlier writes.
 */
#include "services/other_editions/studios/studio_files.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "services/other_editions/studios/studio_folder.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/files/file_io.h"

namespace tavrin::services {
namespace {

// The slug is cut at 60 characters and a hyphen left at the cut is dropped: 59 letters followed by
// " b" make a slug of 61, the cut leaves a trailing "-", and the name ends with the 59th letter. A
// title that yields no slug at all falls back to "brief".
TEST(StudioFiles, BriefFileNames) {
  struct Case {
    std::string title, file;
  } cases[] = {
      {"Launch post: why we built it!", "2025-05-01-launch-post-why-we-built-it.md"},
      {"?!… —", "2025-05-01-brief.md"},
      {std::string(80, 'a'), "2025-05-01-" + std::string(60, 'a') + ".md"},
      {std::string(59, 'a') + " b", "2025-05-01-" + std::string(59, 'a') + ".md"},
  };
  for (const auto& c : cases) EXPECT_EQ(studio_brief_filename("2025-05-01", c.title), c.file) << c.title;
}

// The second and later briefs of a title on one day: the number stays even where the slug fills
// the 60-character cut, and a punctuation title numbers like any other.
TEST(StudioFiles, NumberedBriefFileNames) {
  // Number 1 adds no suffix. From 2 on, the suffix takes its room out of the 60 characters: "-2"
  // leaves 58 for the title and "-10" leaves 57. With 57 letters and "-b", the cut at 58 would end
  // in a hyphen, so that goes too and "--2" does not arise. A punctuation title has no slug to
  // number, so the number stands alone, without the word "brief".
  struct Case {
    std::string title;
    unsigned n;
    std::string file;
  } cases[] = {
      {"Launch post", 1, "2025-05-01-launch-post.md"},
      {"Launch post", 2, "2025-05-01-launch-post-2.md"},
      {"Launch post", 13, "2025-05-01-launch-post-13.md"},
      {"?!", 2, "2025-05-01-2.md"},
      {std::string(80, 'a'), 2, "2025-05-01-" + std::string(58, 'a') + "-2.md"},
      {std::string(80, 'a'), 10, "2025-05-01-" + std::string(57, 'a') + "-10.md"},
      {std::string(57, 'a') + "-b", 2, "2025-05-01-" + std::string(57, 'a') + "-2.md"},
  };
  for (const auto& c : cases) {
    const std::string file = numbered_brief_filename("2025-05-01", c.title, c.n);
    EXPECT_EQ(file, c.file) << c.title << " " << c.n;
    // The bound is 11 characters of date and hyphen, 60 of slug with its number, and 3 of ".md",
    // 74 together. The 80-letter titles reach it exactly: 11 + 58 + 2 + 3.
    EXPECT_LE(file.size(), std::string("2025-05-01-").size() + 60 + 3) << c.title;
  }
}

TEST(StudioFiles, CharterTextLineByLine) {
  // The purpose holds a line break, a run of blanks and a trailing tab on purpose: the charter
  // must carry it as the single line "Keeps the voice."
  const NewStudio studio{"house-style", "software", "House style studio", "Keeps the\n  voice.\t",
                         "2025-05-01"};
  EXPECT_EQ(
      studio_charter_text(studio),
      "---\nrecord: studio\nname: house-style\nmakes: software\nstarted: 2025-05-01\n---\n"
      "# House style studio\n\nKeeps the voice.\n\n"
      "## What it owns\n"
      "- This folder: `queue/`, `lessons.md`, `house-style-<map>.md`, `log.md`.\n"
      "- `Media/studios/house-style/` (outside git): drafts, renders, samples, gallery pages.\n\n"
      "## What it never touches\n"
      "- A map's `map.md`, `strategy.md`, plan, bets, parties, drafts or cards' records: those are the "
      "rounds'. "
      "It reads\n"
      "  them for the message, the pains and the voice, and hands back through the brief only.\n\n"
      "## What it never does\n"
      "- Post, upload, publish, send, comment, sign up or buy anything. A piece goes out only when the "
      "person "
      "says yes,\n"
      "  and the round does the sending.\n"
      "- Invent a result, a user, a quote or a number, or show the product doing what it does not.\n"
      "- Use a real person's face, voice or work without their consent.\n\n"
      "## Budget\n"
      "- Hosted generation: none until the person writes an amount here (a standing approval, law 20). Local "
      "tools first.\n"
      "- Disk: keep `Media/studios/house-style/` under 20 GB.\n");
}

TEST(StudioFiles, PreambleAndErrorText) {
  EXPECT_EQ(
      studio_prompt_preamble("content"),
      "**You are the `content` studio** (`Notes/brimlo/studios/content/`). Read its `CHARTER.md` first and "
      "keep "
      "to it: what it owns, what it never touches, its budget. Then work its `queue/`: every brief whose "
      "`status:` is `open` or `working`, oldest first. Keep `log.md` current. Your drafts, renders and "
      "gallery "
      "pages go in `Media/studios/content/<brief>/`. Every card you ask sets `studio: content` (and `books: "
      "<the brief's map>` when it has one), so the person's answer comes back to you.");
  EXPECT_EQ(brief_write_error_text("Permission denied"), "Could not write the brief: Permission denied");
}

TEST(StudioFiles, CreatedStudioReadsBackAndTakesBriefs) {
  ::tavrin::testing::TempDir dir;
  const NewStudio studio{"content", "words", "Content", "Makes the words.", "2025-05-01"};
  ASSERT_TRUE(create_studio_files(dir.path(), studio));
  EXPECT_FALSE(create_studio_files(dir.path(), studio));  // exists already
  const auto root = dir.path() / kStudiosRoot / "content";
  EXPECT_EQ(
      ::tavrin::testing::read_file(root / "lessons.md"),
      "# Content: lessons\n\nWhat the person picked and refused, and why, newest first. Every no teaches the "
      "voice.\n");
  EXPECT_EQ(::tavrin::testing::read_file(root / "log.md"), "# Content: log\n\n- 2025-05-01 · studio made.\n");
  // The media folder lies under another root than the notes, yet the same call has to make both.
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / kStudiosMediaRoot / "content"));

  // The blank third value must leave no line in the frontmatter. The title closes up to one line,
  // because it becomes a heading, and the text loses its white space at both ends.
  const NewBrief with_map{"content",         "acme",      " ", "b1", "  Launch \n post  ",
                          "\n Write it. \n", "2025-05-02"};
  auto written = write_studio_brief(dir.path(), with_map);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, "Notes/brimlo/studios/content/queue/2025-05-02-launch-post.md");
  EXPECT_EQ(
      ::tavrin::testing::read_file(dir.path() / *written),
      "---\nrecord: brief\nstudio: content\nmap: acme\nbet: b1\nfrom: the acme growth round or a session for "
      "it\nstatus: open\ncreated: 2025-05-02\n---\n# Launch post\n\nWrite it.\n");
  // The first brief's text is kept so that the check after the second write can show it was not
  // overwritten: the same title on the same day has to take the "-2" name.
  const std::string first = ::tavrin::testing::read_file(dir.path() / *written);
  auto again = write_studio_brief(dir.path(), with_map);
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(*again, "Notes/brimlo/studios/content/queue/2025-05-02-launch-post-2.md");
  EXPECT_EQ(::tavrin::testing::read_file(dir.path() / *written), first);

  const auto summary = list_studios(dir.path());
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0].title, "Content");
  EXPECT_EQ(summary[0].purpose, "Makes the words.");
  EXPECT_EQ(summary[0].open, 2u);  // both briefs of that title
  // Names sort in descending order and '.' comes after '-', so "…-launch-post.md" stands before
  // "…-launch-post-2.md". Both carry the same map, so the check holds for either.
  EXPECT_EQ(summary[0].queue.at(0).map, "acme");

  // Any white space, not only ASCII blanks, closes up in the title; no map means a session asked.
  const NewBrief spaced{"content", "  ",        std::nullopt, std::nullopt, "Launch\u00a0\u3000post\u2028two",
                        "Go.",     "2025-05-03"};
  // U+00A0 and U+3000 together become one blank and U+2028 another. The map of blanks counts as
  // none, which drops the map line and changes the "from" line.
  auto wide = write_studio_brief(dir.path(), spaced);
  ASSERT_TRUE(wide) << wide.error().to_string();
  EXPECT_EQ(::tavrin::testing::read_file(dir.path() / *wide),
            "---\nrecord: brief\nstudio: content\nfrom: a session\nstatus: open\ncreated: 2025-05-03\n---\n"
            "# Launch post two\n\nGo.\n");
}

// What failed below keeps its kind for the callers that decide on it, and the person still reads
// the whole reason as the one message, as before.
TEST(StudioFiles, AFolderThatCannotBeMadeKeepsItsKindAndItsWords) {
  ::tavrin::testing::TempDir dir;
  // A file where the studios' folder belongs: nothing can be made below it, as root neither.
  const auto root = dir.path() / kStudiosRoot;
  // Only the parent is made, which leaves the root's own name free for the plain file.
  std::filesystem::create_directories(root.parent_path());
  std::ofstream(root) << "not a folder";
  // The expected reason comes from a real failure of the same kind of call, so the test does not
  // depend on how the system words it.
  const auto below = utils::file_io::make_dirs(root / "content" / "queue");
  ASSERT_FALSE(below);
  // The last check needs a specific kind: a wrapper that flattened failures to `other` would pass
  // it otherwise.
  ASSERT_NE(below.error().kind(), ErrorKind::other);

  auto made =
      create_studio_files(dir.path(), {"content", "words", "Content", "Makes the words.", "2025-05-01"});
  ASSERT_FALSE(made);
  const std::string words =
      fmt::format("Could not create {}/content: {}", kStudiosRoot, below.error().to_string());
  EXPECT_EQ(made.error().to_string(), words);
  // Both views must give the same words, so the cause has to be folded into the one message and
  // not kept in a layer that outermost() leaves out.
  EXPECT_EQ(made.error().outermost(), words);
  EXPECT_EQ(made.error().kind(), below.error().kind());
}

}  // namespace
}  // namespace tavrin::services
