/*
 * Exercises asset-note parsing, rendering and capture times through the public functions alone,
 * with rows of input and expected result run through one loop where the cases are many. The
 * capture-time tests share a fixture that pins the process time zone, because the expected days
 * depend on it.
 */
#include "utils/frontmatter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "base/log.h"
#include "base/log_capture.h"

namespace tavrin::utils {
namespace {

using models::AssetFrontmatter;
using models::AssetStatus;

// The closing line need only begin with "---", so "----" closes too. The opening line may carry a
// byte-order mark, trailing blanks and CR LF, but no leading space. Two adjacent fences count as
// no frontmatter, while a blank line between them reaches the YAML reader, which then misses
// `status`.
TEST(FrontmatterTest, ParseFrontmatterAcceptsLooserClosingLine) {
  struct Case {
    const char* note;
    const char* error;  // null: reads with status done
  } cases[] = {
      {"---\nstatus: done\n---", nullptr},
      {"---\nstatus: done\n----\nmore", nullptr},
      {"---\nstatus: done\n--- trailing words\n", nullptr},
      {"\xEF\xBB\xBF---  \r\nstatus: done\r\n---\r\n", nullptr},
      {"---\n---\n", "No frontmatter found in markdown"},
      {" ---\nstatus: done\n---\n", "No frontmatter found in markdown"},
      {"---\n\n---\n", "Failed to parse YAML frontmatter: missing field `status`"},
      {"---\nstatus: Done\n---\n",
       "Failed to parse YAML frontmatter: status: unknown variant `Done`, expected one of `pending`, "
       "`processing`, "
       "`done`, `failed` at line 1 column 9"},
  };
  for (const auto& c : cases) {
    auto r = parse_asset_frontmatter(c.note);
    if (c.error) {
      ASSERT_FALSE(r) << c.note;
      EXPECT_EQ(r.error().to_string(), c.error);
    } else {
      ASSERT_TRUE(r) << c.note << ": " << r.error().to_string();
      EXPECT_EQ(r->status, AssetStatus::Done);
    }
  }
  // The table compares the joined text; here the outer message and its cause are checked apart.
  auto wrapped = parse_asset_frontmatter("---\n\n---\n");
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(wrapped.error().outermost(), "Failed to parse YAML frontmatter");
  EXPECT_EQ(wrapped.error().root_cause(), "missing field `status`");
}

TEST(FrontmatterTest, RenderShapesAndRoundTrip) {
  AssetFrontmatter r;
  r.status = AssetStatus::Done;
  r.title = "Memo";
  struct Case {
    const char* body;
    const char* note;
  } cases[] = {
      {"", "---\nstatus: done\ntitle: Memo\n---\n"},
      {"  \n\n \t\n", "---\nstatus: done\ntitle: Memo\n---\n"},
      {"\n\n  # Voice Memo\n\ntext  \n\n", "---\nstatus: done\ntitle: Memo\n---\n\n# Voice Memo\n\ntext\n"},
      {"\u3000x\u00A0", "---\nstatus: done\ntitle: Memo\n---\n\nx\n"},
  };
  for (const auto& c : cases) {
    auto note = render_asset_note(r, c.body);
    ASSERT_TRUE(note);
    EXPECT_EQ(*note, c.note);
    // Rendering the split body again must give the same bytes, or a note would gain an empty line
    // with each rewrite: the body keeps the separating line break and the renderer trims it.
    auto split = split_markdown_frontmatter(*note);
    ASSERT_TRUE(split);
    EXPECT_EQ(*render_asset_note(r, split->body), *note) << "rendering again with the split body";
    EXPECT_EQ(*parse_asset_note(*note), r);
  }
  auto note = render_asset_note(r, "x");
  EXPECT_EQ(split_markdown_frontmatter(*note)->body, "\nx\n");
}

// Zeros compare as numbers, so -0.0 counts as zero. One zero beside 18.5 is a real coordinate and
// stays, and NaN, which equals nothing, keeps its pair as well.
TEST(FrontmatterTest, ParseNoteFixesZeroLocation) {
  auto both = parse_asset_note("---\nstatus: done\nlatitude: 0\nlongitude: -0.0\n---\n");
  ASSERT_TRUE(both);
  EXPECT_FALSE(both->latitude);
  EXPECT_FALSE(both->longitude);
  EXPECT_EQ(both->no_location, true);
  auto one = parse_asset_note("---\nstatus: done\nlatitude: 0\nlongitude: 18.5\n---\n");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->latitude, 0.0);
  EXPECT_EQ(one->longitude, 18.5);
  EXPECT_FALSE(one->no_location);
  auto nan = parse_asset_note("---\nstatus: done\nlatitude: .nan\nlongitude: 0\n---\n");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(nan->latitude);
}

// "### Detail" stays inside the section while "## Notes" ends it. A blank first section gives way
// to a later "## Audio Transcription", and pending placeholders yield none. The marker is found
// mid-line after "intro ", but not when its lines end in CR LF.
TEST(FrontmatterTest, ParseNoteTakesTranscriptFromBody) {
  const std::string head = "---\nstatus: done\n---\n";
  struct Case {
    std::string body;
    std::optional<std::string> transcript;
  } cases[] = {
      {"# Voice Memo\n\n## Transcription\n\n_Pending transcription..._\n", std::nullopt},
      {"# Voice Memo\n\n## Transcription\n\n  Hello there.\n### Detail\nmore\n\n## Notes\n\nmine\n",
       "Hello there.\n### Detail\nmore"},
      {"# Voice Memo\n\n## Transcription\n\n\n\n## Audio Transcription\n\nSecond text\n", "Second text"},
      {"# Audio/Video Transcription\n\n## Audio Transcription\n\n*Pending transcription...*", std::nullopt},
      {"# Voice Memo\n\n*Pending transcription...*", std::nullopt},
      {"## Transcription\r\n\r\nText\r\n", std::nullopt},
      {"intro ## Transcription\n\nInline marker\n", "Inline marker"},
  };
  for (const auto& c : cases) {
    auto r = parse_asset_note(head + "\n" + c.body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->transcription, c.transcript) << c.body;
  }
  auto kept =
      parse_asset_note("---\nstatus: done\ntranscription: ''\n---\n\n## Transcription\n\nBody text\n");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->transcription, "");
  // With no line break after the closing fence there is no body to search, yet the note still
  // reads.
  auto no_split = parse_asset_note("---\nstatus: done\n---");
  ASSERT_TRUE(no_split);
  EXPECT_FALSE(no_split->transcription);
}

class CaptureTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  std::optional<std::string> saved_;
};

// A text without an offset is read as UTC. "2024-05-01 12:00" keeps just its date: midnight UTC,
// 1714521600000, still 04-30 in New York. Millis 0 also means unreadable, so the epoch itself
// takes its day from the text, 1970-01-01, not New York's 1969-12-31. An unreadable captured_at
// does not fall back to md_created_at; its day is at most ten bytes, cut to nine where the tenth
// would split "é".
TEST_F(CaptureTimeTest, ReadsCaptureTextsInOrder) {
  struct Case {
    const char* captured_at;
    const char* md_created_at;
    const char* day;
    std::int64_t millis;
  } cases[] = {
      {nullptr, nullptr, "", 0},
      {"", "2024-05-01T10:00:00Z", "", 0},
      {"1970-01-01T00:00:01.750Z", nullptr, "1969-12-31", 1000},
      {"1970-01-01T01:00:00+01:00", nullptr, "1970-01-01", 0},
      {"1969-12-31T23:59:59Z", nullptr, "1969-12-31", -1000},
      {"2024-05-01T12:00:00", nullptr, "2024-05-01", 1714564800000},
      {"2024-05-01T12:00:00.999", nullptr, "2024-05-01", 1714564800000},
      {"2024-05-01 12:00", nullptr, "2024-04-30", 1714521600000},
      {nullptr, "2024-05-01T03:00:00+00:00", "2024-04-30", 1714532400000},
      {"garbage!!", "2024-05-01T03:00:00Z", "garbage!!", 0},
      {"not a date at all", nullptr, "not a date", 0},
      {"2024-05-0é7 x", nullptr, "2024-05-0", 0},
  };
  for (const auto& c : cases) {
    AssetFrontmatter r;
    if (c.captured_at) r.captured_at = c.captured_at;
    if (c.md_created_at) r.md_created_at = c.md_created_at;
    auto t = asset_capture_time_millis(r);
    EXPECT_EQ(t.millis, c.millis) << (c.captured_at ? c.captured_at : "-");
    EXPECT_EQ(t.day, c.day) << (c.captured_at ? c.captured_at : "-");
  }
}

TEST_F(CaptureTimeTest, UnreadableTextIsLoggedAtDebug) {
  log::set_filter("debug");
  log::LogCapture capture;
  AssetFrontmatter r;
  r.captured_at = "soon";
  auto t = asset_capture_time_millis(r);
  EXPECT_EQ(t.millis, 0);
  EXPECT_EQ(t.day, "soon");
  EXPECT_TRUE(capture.contains("DEBUG tavrin::utils::frontmatter: Failed to parse date: 'soon'"));
  // The checks above are EXPECT, which do not return, so a failure still reaches this reset.
  log::set_filter("info");
}

}  // namespace
}  // namespace tavrin::utils
