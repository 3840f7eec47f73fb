/*
 * Checks how transcription failures are sorted into kinds and how they print. Folders points
 * TMPDIR at a folder of its own and makes files of a chosen age, because the verdict on refused
 * audio depends on where the file lies and when it was last written. The classification table
 * covers each side of those two conditions, then errors that must stay Failed.
 */
#include "integrations/transcription/wirrel_failure.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::integrations::transcription {
namespace {

using Kind = TranscribeFailure::Kind;
using namespace std::chrono_literals;

// The refusal prefix followed by the same body that `invalid` is built from in Classify, where the
// two are checked to be equal.
constexpr const char* kInvalid =
    R"(Wirrel transcribe failed: {"error":{"code":"invalid_audio","message":"no audio"}})";
constexpr const char* kEmptyOrUnfinished =
    "the audio file is empty or unfinished, so there is nothing to transcribe";

// A temporary folder of its own (set as TMPDIR while it lives) and files inside and outside it.
struct Folders {
  testing::TempDir root;
  std::string saved_tmpdir;
  bool had_tmpdir = false;
  Folders() {
    // The value is copied because the setenv below may invalidate the pointer from getenv. The
    // comma keeps both assignments under the one condition.
    if (const char* t = std::getenv("TMPDIR")) had_tmpdir = true, saved_tmpdir = t;
    std::filesystem::create_directories(root / "tmp");
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
  }
  // A variable that was unset before is unset again, not left empty. The destructor body runs
  // before `root` is destroyed, so TMPDIR is put back while the folder still exists.
  ~Folders() { had_tmpdir ? ::setenv("TMPDIR", saved_tmpdir.c_str(), 1) : ::unsetenv("TMPDIR"); }
  // A file written `age` ago (negative: in the future).
  std::filesystem::path file(const std::string& name, std::chrono::seconds age) {
    auto path = root / name;
    testing::write_file(path, "RIFF");
    // The time is set after the write, since writing would replace it with the present. A negative
    // age moves it forward: -2h gives two hours from now.
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - age);
    return path;
  }
};

TEST(TranscribeFailure, Classify) {
  // Has to outlive the loop below: classification looks at the files and at TMPDIR when it is
  // called, not when the table is built.
  Folders f;
  struct Case {
    const char* name;
    Error error;
    std::filesystem::path path;
    TranscribeFailure expected;
  };
  // Used both with and without the refused kind, to show that the kind decides between Stalled and
  // Failed and the wording does not.
  const std::string send = "Failed to send transcribe request to wirrel: Connection refused";
  const Error invalid = wirrel_refusal(R"({"error":{"code":"invalid_audio","message":"no audio"}})");
  // Two hours is past the one-hour settling limit and ten seconds is not; a time in the future
  // counts as unsettled. A missing file has no time to read, so only its place in the temporary
  // folder can make it NotApplicable. "tmpx" guards against comparing paths as plain text
  // prefixes, and the space after the colon in one body guards the exact code match.
  const Case cases[] = {
      {"request not sent",
       Error(ErrorKind::refused, send),
       f.file("a.wav", 0s),
       {Kind::Stalled, "the transcriber engine did not answer: " + send}},
      {"the same words without the kind", Error(send), f.file("a2.wav", 0s), {Kind::Failed, send}},
      {"invalid audio, written two hours ago",
       invalid,
       f.file("old.wav", 2h),
       {Kind::NotApplicable, kEmptyOrUnfinished}},
      {"invalid audio, fresh",
       invalid,
       f.file("new.wav", 10s),
       {Kind::Stalled, std::string("the audio file cannot be read yet: ") + kInvalid}},
      {"invalid audio, written in the future",
       invalid,
       f.file("future.wav", -2h),
       {Kind::Stalled, std::string("the audio file cannot be read yet: ") + kInvalid}},
      {"invalid audio, fresh in the temporary folder",
       invalid,
       f.file("tmp/chunk.wav", 1s),
       {Kind::NotApplicable, kEmptyOrUnfinished}},
      {"invalid audio, file gone",
       invalid,
       f.root / "gone.wav",
       {Kind::Stalled, std::string("the audio file cannot be read yet: ") + kInvalid}},
      {"invalid audio, file gone from the temporary folder",
       invalid,
       f.root / "tmp/gone.wav",
       {Kind::NotApplicable, kEmptyOrUnfinished}},
      {"a sibling folder that only starts like the temporary one",
       invalid,
       f.file("tmpx/a.wav", 1s),
       {Kind::Stalled, std::string("the audio file cannot be read yet: ") + kInvalid}},
      {"not the exact code text",
       wirrel_refusal(R"({"code": "invalid_audio"})"),
       f.file("b.wav", 2h),
       {Kind::Failed, R"(Wirrel transcribe failed: {"code": "invalid_audio"})"}},
      {"no ffmpeg to decode with",
       wirrel_refusal(
           R"({"error":{"code":"decoder_unavailable","message":"Failed to run ffmpeg: No such file or directory"}})"),
       f.file("d.m4a", 0s),
       {Kind::Failed, std::string(kFfmpegMissingText)}},
      {"another decoder trouble",
       wirrel_refusal(R"({"error":{"code":"decoder_unavailable","message":"disk full"}})"),
       f.file("e.m4a", 0s),
       {Kind::Failed,
        R"(Wirrel transcribe failed: {"error":{"code":"decoder_unavailable","message":"disk full"}})"}},
      {"anything else",
       Error("Wirrel not initialized"),
       f.file("c.wav", 2h),
       {Kind::Failed, "Wirrel not initialized"}},
  };
  EXPECT_EQ(invalid.to_string(), kInvalid);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Equality covers both the kind and the text, so a right kind with the wrong message fails
    // too.
    EXPECT_EQ(classify_transcribe_failure(c.error, c.path), c.expected);
  }
}

TEST(TranscribeFailure, TextForm) {
  EXPECT_EQ((TranscribeFailure{Kind::Preempted, ""}).to_string(), "Preempted");
  EXPECT_EQ((TranscribeFailure{Kind::Timeout, ""}).to_string(), "Timeout");
  // The expected raw string shows the escaping: quotes and the backslash gain a backslash, and the
  // line break becomes a backslash and "n".
  EXPECT_EQ((TranscribeFailure{Kind::Stalled, "say \"hi\"\\\n"}).to_string(), R"(Stalled("say \"hi\"\\\n"))");
  EXPECT_EQ((TranscribeFailure{Kind::NotApplicable, "x"}).to_string(), R"(NotApplicable("x"))");
  // An empty text still prints its quotes and parentheses, as only Preempted and Timeout use the
  // bare name.
  EXPECT_EQ((TranscribeFailure{Kind::Failed, ""}).to_string(), R"(Failed(""))");
}

}  // namespace
}  // namespace tavrin::integrations::transcription
