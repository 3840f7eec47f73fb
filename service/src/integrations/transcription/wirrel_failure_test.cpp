/*
 * Checks how request failures are sorted by kind, file age and place, and how each kind reads in
 * logs and on screen. Folders supplies real files with chosen write times and points TMPDIR at a
 * folder of its own, so the result does not depend on the machine's temporary folder. The refusals
 * go through wirrel_refusal first, so the table covers both steps together.
 */
#include "integrations/transcription/wirrel_failure.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::integrations::transcription {
namespace {

using namespace std::chrono_literals;

// The text wirrel_refusal makes from the body used for `invalid` below. It reappears in full after
// "the audio file cannot be read yet: ".
constexpr const char* kInvalid =
    R"(Wirrel transcribe failed: {"error":{"code":"invalid_audio","message":"no audio"}})";
constexpr const char* kEmptyOrUnfinished =
    "the audio file is empty or unfinished, so there is nothing to transcribe";

// A temporary folder of its own (set as TMPDIR while it lives) and files inside and outside it.
struct Folders {
  // Members are destroyed after the destructor's body, so TMPDIR is put back while this folder
  // still exists.
  testing::TempDir root;
  std::string saved_tmpdir;
  bool had_tmpdir = false;
  Folders() {
    // Copied at once, since the setenv below may invalidate the pointer. had_tmpdir tells an unset
    // variable from an empty one, so the destructor can restore either state.
    if (const char* t = std::getenv("TMPDIR")) had_tmpdir = true, saved_tmpdir = t;
    std::filesystem::create_directories(root / "tmp");
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
  }
  ~Folders() { had_tmpdir ? ::setenv("TMPDIR", saved_tmpdir.c_str(), 1) : ::unsetenv("TMPDIR"); }
  // A file written `age` ago (negative: in the future).
  std::filesystem::path file(const std::string& name, std::chrono::seconds age) {
    auto path = root / name;
    testing::write_file(path, "RIFF");
    // Set after the write, which would otherwise leave the current time. An age of -2h gives now +
    // 2h, a time in the future.
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - age);
    return path;
  }
};

TEST(TranscribeFailure, Classify) {
  // Has to come before the table, whose rows create their files as they are built, and live until
  // the last row is classified, because TMPDIR is read back through it.
  Folders f;
  struct Case {
    const char* name;
    Error error;
    std::filesystem::path path;
    Error expected;
  };
  const std::string send = "Failed to send transcribe request to wirrel: Connection refused";
  const Error invalid = wirrel_refusal(R"({"error":{"code":"invalid_audio","message":"no audio"}})");
  // The ages stay far from the one-hour limit (at most 10 s, or 2 h), so a slow run cannot change
  // a result. Rows come in near pairs that differ in one thing: the same words with and without
  // the refused kind, a missing file outside and inside the temporary folder, "tmp" against
  // "tmpx", and decoder_unavailable with and without "Failed to run ".
  const Case cases[] = {
      {"request not sent", Error(ErrorKind::refused, send), f.file("a.wav", 0s),
       Error(ErrorKind::unavailable, "the transcriber engine did not answer: " + send)},
      {"the same words without the kind", Error(send), f.file("a2.wav", 0s), Error(send)},
      {"invalid audio, written two hours ago", invalid, f.file("old.wav", 2h),
       Error(ErrorKind::invalid_input, kEmptyOrUnfinished)},
      {"invalid audio, fresh", invalid, f.file("new.wav", 10s),
       Error(ErrorKind::unavailable, std::string("the audio file cannot be read yet: ") + kInvalid)},
      {"invalid audio, written in the future", invalid, f.file("future.wav", -2h),
       Error(ErrorKind::unavailable, std::string("the audio file cannot be read yet: ") + kInvalid)},
      {"invalid audio, fresh in the temporary folder", invalid, f.file("tmp/chunk.wav", 1s),
       Error(ErrorKind::invalid_input, kEmptyOrUnfinished)},
      {"invalid audio, file gone", invalid, f.root / "gone.wav",
       Error(ErrorKind::unavailable, std::string("the audio file cannot be read yet: ") + kInvalid)},
      {"invalid audio, file gone from the temporary folder", invalid, f.root / "tmp/gone.wav",
       Error(ErrorKind::invalid_input, kEmptyOrUnfinished)},
      {"a sibling folder that only starts like the temporary one", invalid, f.file("tmpx/a.wav", 1s),
       Error(ErrorKind::unavailable, std::string("the audio file cannot be read yet: ") + kInvalid)},
      {"not the exact code text", wirrel_refusal(R"({"code": "invalid_audio"})"), f.file("b.wav", 2h),
       Error(R"(Wirrel transcribe failed: {"code": "invalid_audio"})")},
      {"no ffmpeg to decode with",
       wirrel_refusal(
           R"({"error":{"code":"decoder_unavailable","message":"Failed to run ffmpeg: No such file or directory"}})"),
       f.file("d.m4a", 0s), Error(std::string(kFfmpegMissingText))},
      {"another decoder trouble",
       wirrel_refusal(R"({"error":{"code":"decoder_unavailable","message":"disk full"}})"),
       f.file("e.m4a", 0s),
       Error(R"(Wirrel transcribe failed: {"error":{"code":"decoder_unavailable","message":"disk full"}})")},
      {"anything else", Error("Wirrel not initialized"), f.file("c.wav", 2h),
       Error("Wirrel not initialized")},
  };
  // Ties the constant to the real output, so a changed prefix shows up here and not just as a
  // mismatch in several rows.
  EXPECT_EQ(invalid.to_string(), kInvalid);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify_transcribe_failure(c.error, c.path), c.expected);
  }
}

// The log and display forms follow the kind; any kind without a way of its own failed.
TEST(TranscribeFailure, TextForms) {
  struct Case {
    Error failure;
    std::string log, display;
  };
  // In the row with say "hi", the log form escapes the quotes, the backslash and the line feed,
  // while the display form keeps them raw. An empty text still gets its quotes in the log,
  // Failed(""). The busy kind has no way of its own and falls to the default branch in both
  // functions.
  const Case cases[] = {
      {Error(ErrorKind::cancelled, ""), "Preempted", "Transcription aborted"},
      {Error(ErrorKind::timed_out, ""), "Timeout",
       "Transcription stalled — no progress from wirrel for 10 minutes"},
      {Error(ErrorKind::unavailable, "say \"hi\"\\\n"), R"(Stalled("say \"hi\"\\\n"))",
       "Stalled: say \"hi\"\\\n"},
      {Error(ErrorKind::invalid_input, "x"), R"(NotApplicable("x"))", "Not applicable: x"},
      {Error(""), R"(Failed(""))", ""},
      {Error(ErrorKind::busy, "Asset is locked"), R"(Failed("Asset is locked"))", "Asset is locked"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(transcribe_failure_log_text(c.failure), c.log);
    EXPECT_EQ(transcribe_failure_display_text(c.failure), c.display);
  }
}

}  // namespace
}  // namespace tavrin::integrations::transcription
