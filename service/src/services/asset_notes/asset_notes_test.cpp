/*
 * Checks the asset note rules against small tables of input and expected result, and the file hash
 * used on assets against known and recomputed values. Pure functions are called directly; those
 * that read or write files get a temporary directory of their own per test. Each table row states
 * one edge, and most loops print the input on failure so that the row can be found. Named pipes
 * stand in for files that would block a plain read.
 */
#include "services/asset_notes/asset_notes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/files/file_hash.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

// Has a "---" line of its own, so a rewrite that cut at the last fence instead of the closing one
// would lose text and fail the comparison.
constexpr std::string_view kNoteBody = "\n# Photo Memory\n\nA harbour.\n\n---\n\nA later rule stays.\n";

TEST(AssetNotes, StatusPayloadHasFourSortedKeys) {
  // One state is given and one is absent, which shows that the absent one is written as null and
  // not left out. The dump is compared as text, so key order counts.
  const auto payload = reconciler_status_payload("/r/a.md", "pending", std::string("pending"), std::nullopt);
  EXPECT_EQ(payload.dump(),
            R"({"audio_status":"pending","file_path":"/r/a.md","status":"pending","visual_status":null})");
}

TEST(AssetNotes, AlreadyTranscribed) {
  struct Case {
    std::optional<models::AudioStatus> status;
    std::optional<std::string> transcription;
    bool done;
  } cases[] = {
      {models::AudioStatus::Done, "hello", true},
      {models::AudioStatus::Done, " \n\n\t ", false},
      {models::AudioStatus::Done, "\u00a0\u3000", false},  // Unicode blanks only
      {models::AudioStatus::Done, std::nullopt, false},
      {models::AudioStatus::Pending, "hello", false},
      {std::nullopt, "hello", false},
  };
  // A fresh frontmatter per row, so no field carries over from the row before.
  for (const auto& c : cases) {
    models::AssetFrontmatter fm;
    fm.audio_status = c.status;
    fm.transcription = c.transcription;
    EXPECT_EQ(already_transcribed(fm), c.done) << c.transcription.value_or("<none>");
  }
}

// The rows cover the three ways to an answer: equal texts, texts that do not parse, and a
// difference cut to whole seconds. From 10:00:00.5 to 10:00:01.6 is 1.1 s, which cuts to 1 and
// counts as different.
TEST(AssetNotes, TimestampsDiffer) {
  struct Case {
    const char* stored;
    const char* current;
    bool differ;
  } cases[] = {
      {"2024-01-01T10:00:00Z", "2024-01-01T10:00:00Z", false},
      {"2024-01-01T10:00:00.0Z", "2024-01-01T10:00:00.9Z", false},  // 0.9 s
      {"2024-01-01T10:00:00.9Z", "2024-01-01T10:00:00.0Z", false},  // truncated toward zero both ways
      {"2024-01-01T10:00:00Z", "2024-01-01T10:00:01Z", true},       // 1.0 s
      {"2024-01-01T10:00:00.5Z", "2024-01-01T10:00:01.6Z", true},
      {"2024-01-01T12:00:00+02:00", "2024-01-01 10:00:00z", false},  // same moment, other forms
      {"2024-01-01t10:00:00Z", "2024-01-01T10:00:00+00:00", false},
      {"not a time", "2024-01-01T10:00:00Z", true},
      {"not a time", "also not", true},
      {"not a time", "not a time", false},
      {"", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(timestamps_differ(c.stored, c.current), c.differ) << c.stored << " | " << c.current;
}

// Expected texts also pin the line ends: the first row gains a line feed after "body", and the
// CRLF row comes back with LF only.
TEST(AssetNotes, CloudIdentifierLine) {
  struct Case {
    const char* note;
    std::optional<std::string> out;
  } cases[] = {
      {"---\nlocal_identifier: ABC/L0/001\nstatus: done\n---\nbody",
       "---\nlocal_identifier: ABC/L0/001\ncloud_identifier: C1\nstatus: done\n---\nbody\n"},
      {"---\r\nlocal_identifier: ABC/L0/001\r\n---\r\n",
       "---\nlocal_identifier: ABC/L0/001\ncloud_identifier: C1\n---\n"},
      {"---\nstatus: done\n---\n", std::nullopt},  // no local_identifier line
      {"---\nlocal_identifier: \n---\n", "---\nlocal_identifier: \ncloud_identifier: C1\n---\n"},  // 18 bytes
      {"---\nlocal_identifier:\n---\n", std::nullopt},  // no blank after the colon
      {"---\nlocal_identifier: ABC\n---\nsee cloud_identifier: x\n", std::nullopt},  // mentioned in the body
      {"---\n  local_identifier: ABC\n---\n", std::nullopt},                         // nested, not top-level
  };
  for (const auto& c : cases) EXPECT_EQ(insert_cloud_identifier_line(c.note, "C1"), c.out) << c.note;
  // No fences are needed: the insert works on lines wherever they stand, and the unfinished last
  // line is closed before the new one is added.
  EXPECT_EQ(insert_cloud_identifier_line("local_identifier: A", "C1"),
            "local_identifier: A\ncloud_identifier: C1\n");
}

// The first row is one byte short of a caption that counts. The third adds 25, 10 and 20 to 55,
// and the CRLF row gives 40 and 20 because the carriage return is dropped before the exact match.
TEST(AssetNotes, NoteRichness) {
  testing::TempDir dir;
  struct Case {
    const char* note;
    std::uint32_t score;
  } cases[] = {
      {"caption: a\n", 0},  // 10 bytes
      {"caption: ab\n", 40},
      {"triage_status: done\naudio_status: done\nvisual_status: done\n", 55},
      {"audio_status: done \nvisual_status:  done\n", 0},  // exact lines only
      {"transcription: ab\ntranscription: a\n", 5},
      {"people: a\npeople: \n", 5},
      {"location_name: x\nlocation_name:\n", 5},
      {"  caption: nested caption\n", 0},
      {"caption: ab\r\nvisual_status: done\r\n", 60},
  };
  // Numbers the files so that each row has its own note and none reads an earlier one.
  int n = 0;
  for (const auto& c : cases) {
    const auto note = dir / ("n" + std::to_string(n++) + ".md");
    testing::write_file(note, c.note);
    EXPECT_EQ(asset_note_richness(note), c.score) << c.note;
  }
  // Only the first 50 lines are looked at.
  std::string long_note;
  // The 49 filler lines make "caption: counted" the 50th line and the other caption the 51st. A
  // limit one too high would give 80, one too low 0.
  for (int i = 0; i < 49; ++i) long_note += "x: y\n";
  testing::write_file(dir / "long.md", long_note + "caption: counted\ncaption: not counted\n");
  EXPECT_EQ(asset_note_richness(dir / "long.md"), 40u);
  EXPECT_EQ(asset_note_richness(dir / "missing.md"), 0u);
  // Opening a pipe for reading normally waits for a writer, and there is none here, so a plain
  // open would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "fifo.md").c_str(), 0600), 0);
  EXPECT_EQ(asset_note_richness(dir / "fifo.md"), 0u);  // never blocks on a pipe
}

// The first row shows the length capped, 10000 + 50000; the third shows a negative length counted
// as 0 and not taken off the 30000. With all flags set the sum is 100000 plus the 123 characters.
TEST(AssetNotes, VoiceMemoKeepScore) {
  struct Case {
    // Fields left out keep their defaults. Designated initialisers must follow the order in which
    // the struct declares its fields, so reordering the struct breaks these rows.
    VoiceMemoDuplicateCandidate c;
    std::uint64_t score;
  } cases[] = {
      {{.transcript_chars = 20000, .accepted = true}, 60000},
      {{.audio_done = true}, 20000},
      {{.transcript_chars = -5, .transcript_only = true}, 30000},
      {{.transcript_chars = 123, .accepted = true, .transcript_only = true, .audio_done = true}, 100123},
  };
  for (const auto& c : cases) EXPECT_EQ(voice_memo_keep_score(c.c), c.score) << c.score;
}

TEST(AssetNotes, CaptureDateFolder) {
  // Exactly midnight UTC, so one second less falls on the day before; a conversion in local time
  // would fail one of the two rows in most time zones.
  const std::int64_t t = 1709683200;  // 2024-03-06T00:00:00Z
  struct Case {
    const char* path;
    std::optional<std::int64_t> at;
    bool in;
  } cases[] = {
      {"/r/voice/2024/03/06/memo.md", t, true},          {"/r/voice/2024/03/05/memo.md", t, false},
      {"/r/voice/2024/03/05/memo.md", t - 1, true},  // the UTC date, not a local one
      {"\\r\\voice\\2024\\03\\06\\memo.md", t, false},   {"/r/voice/2024/03/06/memo.md", std::nullopt, false},
      {"/r/voice/2024/03/06/memo.md", INT64_MAX, false},
  };
  for (const auto& c : cases) EXPECT_EQ(path_in_capture_date_folder(c.path, c.at), c.in) << c.path;
}

// A missing file and a pipe must give an error and not the hash of no bytes, or they would look
// like an empty file.
TEST(AssetNotes, ContentHash) {
  testing::TempDir dir;
  testing::write_file(dir / "empty", "");
  auto empty = utils::hash_file_xxh3(dir / "empty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "2d06800538d394c2");  // XXH3-64 of no bytes
  EXPECT_EQ(*empty, utils::xxh3_hex(""));
  // Larger than one read, so the chunks are joined right.
  const std::string big(3 * (1 << 20) + 17, 'q');
  testing::write_file(dir / "big", big);
  // On a read error value_or gives an empty text, which is no hash, so the comparison fails
  // instead of reading a missing value.
  EXPECT_EQ(utils::hash_file_xxh3(dir / "big").value_or(""), utils::xxh3_hex(big));
  EXPECT_FALSE(utils::hash_file_xxh3(dir / "missing"));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(utils::hash_file_xxh3(dir / "fifo"));  // refused, not waited on
}

TEST(AssetNotes, RewriteKeepsTheBodyOnDiskAndLeavesAChangedFrontmatter) {
  tavrin::testing::TempDir dir;
  const fs::path p = dir / "a.md";
  // The caption holds "---" inside its value, before the real closing fence; a plain search for
  // three dashes would cut there.
  const std::string text = "---\nstatus: failed\ncaption: 'a---b'\n---\n" + std::string(kNoteBody);
  testing::write_file(p, text);
  models::AssetFrontmatter fm;
  fm.status = models::AssetStatus::Pending;
  fm.caption = "a---b";
  // The text passed as read before differs from the disk in its frontmatter while the body is the
  // same, as if another writer had changed the status in between. That is a success with the
  // answer false, not an error.
  auto changed_since = rewrite_note_frontmatter(p, fm, "---\nstatus: done\n---\n" + std::string(kNoteBody));
  ASSERT_TRUE(changed_since);
  EXPECT_FALSE(*changed_since);
  // The whole file is compared, to show that a refused rewrite leaves every byte alone.
  EXPECT_EQ(testing::read_file(p), text);

  // A body edited since the read is kept as it is on disk now.
  testing::write_file(p, text + "An edit.\n");
  // Here the frontmatter matches and just the body differs from `text`, so the write goes through.
  auto written = rewrite_note_frontmatter(p, fm, text);
  ASSERT_TRUE(written) << written.error().to_string();
  EXPECT_TRUE(*written);
  // The new frontmatter is followed by the body with its own rule and the later edit, which is in
  // the file but not in `text`.
  EXPECT_EQ(testing::read_file(p), "---\n" + *models::asset_frontmatter_to_yaml(fm) + "---\n" +
                                       std::string(kNoteBody) + "An edit.\n");

  testing::write_file(p, "no frontmatter\n");
  // Both texts lack a frontmatter and so would compare equal; the missing fences must be reported
  // before that comparison is reached.
  auto invalid = rewrite_note_frontmatter(p, fm, "no frontmatter\n");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().outermost(), "Invalid markdown format for " + p.string());
  // The read fails first, so the empty text passed as read before plays no part in the answer.
  auto missing = rewrite_note_frontmatter(dir / "gone.md", fm, "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().outermost(), "Failed to read " + (dir / "gone.md").string());
}

}  // namespace
}  // namespace tavrin::services
