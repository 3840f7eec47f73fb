/*
 * Runs the speech rules both directly and through `call_app_command`, which also takes in how
 * arguments are read and how refusals are worded. Tables pair each input with its expected reply,
 * and many compare complete text, so key order and wording are part of what must hold. Two tests
 * point XDG_DATA_HOME at a temporary folder. The last one also sets the startup vault for the
 * process and has to clear it again.
 */
#include "desktop/speech/voice.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/app_paths.h"
#include "desktop/command_table.h"
#include "desktop/command_test_support.h"
#include "desktop/test_support.h"

namespace tavrin::desktop {
namespace {

using testing::Answer;
using testing::ScopedEnv;
using testing::TempDir;
using json = nlohmann::json;

// Letter case, outer blanks and anything after the semicolon do not count, so
// `AUDIO/WebM;codecs=opus` files as `webm`. The extension is not simply the subtype: `audio/opus`
// becomes `ogg` and `audio/mpeg` becomes `mp3`.
TEST(VoiceCommands, RecorderFormats) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"AUDIO/WebM;codecs=opus", "webm"},
      {" video/webm ", "webm"},
      {"audio/x-m4a", "m4a"},
      {"audio/wave", "wav"},
      {"audio/opus", "ogg"},
      {"audio/mpeg", "mp3"},
      {"audio/aac", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [mime, ext] : cases) EXPECT_EQ(recorder_format_ext(mime), ext) << mime;
  // Refusals name what the recorder said, before any port is looked for.
  EXPECT_EQ(
      testing::call_app_command("submit_clip", R"({"bytes":[1,2],"mime":"audio/aac; rate=44100"})").text,
      "This machine's recorder produced audio/aac; rate=44100, which I don't know how to file. The clip is "
      "kept "
      "\u2014 nothing has been thrown away.");
  // A MIME type of blanks alone is reported as unnamed, so the sentence has no gap where the type
  // would stand.
  EXPECT_EQ(
      testing::call_app_command("submit_clip", R"({"bytes":[1],"mime":"  "})").text,
      "This machine's recorder produced an unnamed format, which I don't know how to file. The clip is kept "
      "\u2014 nothing has been thrown away.");
  // The type here is one that can be filed, so the refusal can only come from the empty byte list.
  EXPECT_EQ(testing::call_app_command("submit_clip", R"({"bytes":[],"mime":"audio/webm"})").text,
            "nothing was recorded");
}

TEST(VoiceCommands, TooLongARecordingIsNotSent) {
  std::string payload = R"({"mime":"audio/webm","bytes":[)";
  // 64 MiB is 67108864 bytes; the clip is one byte longer.
  const std::size_t n = (64u << 20) + 1;
  // An element takes at most two characters (`,0`), and 64 more cover the opening and closing
  // text, so the string of about 134 million characters is allocated once.
  payload.reserve(n * 2 + 64);
  // The first element goes without a comma, since a leading one would make the payload invalid
  // JSON and test the parser instead of the length limit.
  for (std::size_t i = 0; i < n; ++i) payload += i == 0 ? "0" : ",0";
  payload += "]}";
  TempDir dir;
  // No service at all: had it tried to send, the answer would be about the port.
  ScopedEnv data("XDG_DATA_HOME", dir.path().string());
  EXPECT_EQ(testing::call_app_command("submit_clip", payload).text,
            "That recording is too long to send. The clip is kept \u2014 nothing has been thrown away.");
}

// The status is trimmed but its case matters: ` failed ` is recognised, while `Done` falls through
// to the unknown state and is quoted back.
TEST(VoiceCommands, WaitVerdicts) {
  struct Case {
    const char* status;
    std::uint64_t secs;
    bool present;
    const char* action;
    const char* line;
  };
  // The pairs of neighbouring seconds pin the limits: a pending clip is still watched at 2700 s
  // (45 minutes) and given up at 2701, and the patient wording starts at 40 s, not 39.
  const Case cases[] = {
      {"done", 3, true, "show", nullptr},
      {"done", 3, false, "stop", "I didn't catch any words in that. The clip is kept."},
      {" failed ", 3, false, "stop", "I could not read that one back. The clip is kept."},
      {"cancelled", 3, false, "stop", "That transcription was cancelled. The clip is kept."},
      {"pending", 2700, false, "keep", "Reading it back \u2014 on this machine that can take a few minutes."},
      {"pending", 2701, false, "stop",
       "It is still filed and still queued, but I have stopped watching. The clip is kept."},
      {"processing", 39, false, "keep", "Reading it back\u2026"},
      {"processing", 40, false, "keep",
       "Reading it back \u2014 on this machine that can take a few minutes."},
      {"", 3, false, "stop",
       "The transcript came back in a state I don't recognise (no status). The clip is kept."},
      {"Done", 3, false, "stop",
       "The transcript came back in a state I don't recognise (Done). The clip is kept."},
  };
  for (const Case& c : cases) {
    auto verdict = json::parse(clip_wait_verdict_json(c.status, c.secs, c.present));
    EXPECT_EQ(verdict["action"], c.action) << c.status << " " << c.secs;
    // A null `line` in the table means the key must be absent, not null. `contains` is used
    // because indexing a mutable json object with a missing key would insert it.
    if (c.line)
      EXPECT_EQ(verdict["line"], c.line) << c.status << " " << c.secs;
    else
      EXPECT_FALSE(verdict.contains("line"));
  }
}

// Replies are compared as strings, so a reordered key or a null turned into a missing key fails
// here.
TEST(VoiceCommands, ModelStatusLinesAndStalls) {
  struct Status {
    std::optional<std::string> body;
    const char* want;
  };
  // Without a `downloading` field, bytes already present mean work is under way; with it set, even
  // 0 bytes count as working. An error is passed on only when the model is neither ready nor
  // downloading, and an empty one counts as none. An expected size of -5 or 1.5 becomes null, and
  // a body without `ready` reads like no body. Sizes are decimal and rounded: 260000000 bytes show
  // as 0.3 GB.
  const Status statuses[] = {
      {R"({"ready":false,"bytes_present":400000000,"bytes_expected":1600000000})",
       R"({"ready":false,"working":true,"line":"Downloading the voice model — 0.4 GB of 1.6 GB.","bytes_present":400000000,"bytes_expected":1600000000,"error":null})"},
      {R"({"ready":true})",
       R"({"ready":true,"working":false,"line":null,"bytes_present":0,"bytes_expected":null,"error":null})"},
      {R"({"ready":false,"bytes_present":260000000,"bytes_expected":-5})",
       R"({"ready":false,"working":true,"line":"Downloading the voice model — 0.3 GB so far.","bytes_present":260000000,"bytes_expected":null,"error":null})"},
      {R"({"ready":false,"bytes_present":0,"bytes_expected":1.5})",
       R"({"ready":false,"working":false,"line":"Speech needs a voice model, about 1.6 GB, which has not been downloaded yet. Reach for the microphone and I'll fetch it.","bytes_present":0,"bytes_expected":null,"error":null})"},
      {R"({"bytes_present":5})",
       R"({"ready":false,"working":false,"line":null,"bytes_present":null,"bytes_expected":null,"error":null})"},
      {std::nullopt,
       R"({"ready":false,"working":false,"line":null,"bytes_present":null,"bytes_expected":null,"error":null})"},
      // The service's own record: a download under way from its first byte, and a failed one.
      {R"({"ready":false,"bytes_present":0,"bytes_expected":1620000000,"downloading":true,"error":null})",
       R"({"ready":false,"working":true,"line":"Downloading the voice model — 0.0 GB of 1.6 GB.","bytes_present":0,"bytes_expected":1620000000,"error":null})"},
      {R"({"ready":false,"bytes_present":0,"bytes_expected":1620000000,"downloading":false,"error":"Failed to download model large-v3-turbo: status code 404"})",
       R"({"ready":false,"working":false,"line":"The voice model download failed: Failed to download model large-v3-turbo: status code 404","bytes_present":0,"bytes_expected":1620000000,"error":"Failed to download model large-v3-turbo: status code 404"})"},
      {R"({"ready":false,"bytes_present":7,"downloading":true,"error":"an older failure"})",
       R"({"ready":false,"working":true,"line":"Downloading the voice model — 0.0 GB so far.","bytes_present":7,"bytes_expected":null,"error":null})"},
      {R"({"ready":true,"error":"an older failure"})",
       R"({"ready":true,"working":false,"line":null,"bytes_present":0,"bytes_expected":null,"error":null})"},
      {R"({"ready":false,"bytes_present":0,"error":""})",
       R"({"ready":false,"working":false,"line":"Speech needs a voice model, about 1.6 GB, which has not been downloaded yet. Reach for the microphone and I'll fetch it.","bytes_present":0,"bytes_expected":null,"error":null})"},
  };
  for (const Status& s : statuses)
    EXPECT_EQ(voice_model_status_json(s.body), s.want) << s.body.value_or("(none)");

  // A stall needs the last four samples equal and above zero. Three sevens are too few, four zeros
  // mean nothing has started, and in 5, 7, 7, 7, 7 the older 5 does not matter.
  const std::pair<std::vector<std::uint64_t>, bool> stalls[] = {
      {{7, 7, 7}, false},      {{7, 7, 7, 7}, true},  {{0, 0, 0, 0}, false},
      {{5, 7, 7, 7, 7}, true}, {{7, 7, 7, 8}, false},
  };
  for (const auto& [samples, stalled] : stalls)
    EXPECT_EQ(json::parse(voice_model_stalled_json(samples))["stalled"], stalled) << samples.size();
  EXPECT_EQ(
      json::parse(voice_model_stalled_json(
          std::vector<std::uint64_t>{1600000000, 1600000000, 1600000000, 1600000000}))["line"],
      "The voice model download has stopped at 1.6 GB and is not moving. Reach for the microphone again to "
      "pick it up where it left off.");
  // A map is refused by argument name and type instead of passing as an empty list of samples.
  EXPECT_EQ(
      testing::call_app_command("voice_model_stalled", R"({"samples":{"a":1}})").text,
      "invalid args `samples` for command `voice_model_stalled`: invalid type: map, expected a sequence");
}

TEST(VoiceCommands, MergedAnswers) {
  EXPECT_EQ(merged_answer("   ", " Hello world. "), "Hello world.");
  EXPECT_EQ(merged_answer(" typed ", " spoken "), "typed\n\nspoken");
  EXPECT_EQ(merged_answer("typed", "  "), "typed");
  // The typed words may be left out and then count as empty. The reply is a JSON string, hence the
  // quotes inside the expected text.
  EXPECT_EQ(testing::call_app_command("merged_answer", R"({"transcript":" Hello. "})").text, "\"Hello.\"");
}

// The order of reads matters: the marker must be absent until `done.md` yields words, so the notes
// that prove nothing are read before it.
TEST(VoiceCommands, TranscriptsAreReadOnlyFromNotesOfThisVault) {
  TempDir dir;
  auto vault = dir.path() / "vault";
  std::filesystem::create_directories(vault / "Registry");
  // Set before the first `voice_proven()`, or a marker already on the machine running the test
  // could decide the result.
  ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
  set_startup_vault(vault.string());
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // command reads it.
  auto write = [](const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  };
  // The indented `audio_status: pending` must be passed over; the line starting at the margin
  // gives `done`.
  write(vault / "done.md",
        "---\n  audio_status: pending\naudio_status: done\n---\n## Transcription\n\n Hello world. \n");
  // Done, but with blanks for a transcript: it reads as null and must not set the marker.
  write(vault / "empty.md", "audio_status: done\n## Transcription\n   \n");
  write(vault / "none.md", "# a note\n");
  write(dir.path() / "outside.md", "audio_status: done\n## Transcription\nsecret\n");
  // The link lies in the vault but its target does not, so comparing the path's text alone would
  // let the outside note through.
  std::filesystem::create_symlink(dir.path() / "outside.md", vault / "link.md");
  ::mkfifo((vault / "fifo.md").c_str(), 0600);

  auto read = [&](const std::filesystem::path& p) {
    return testing::call_app_command("clip_transcript", json{{"filePath", p.string()}}.dump());
  };
  EXPECT_FALSE(voice_proven());
  EXPECT_EQ(read(vault / "empty.md").text,
            R"({"audio_status":"done","transcript":null,"progress_percent":null,"stage":null})");
  EXPECT_FALSE(voice_proven());
  EXPECT_EQ(read(vault / "none.md").text,
            R"({"audio_status":"","transcript":null,"progress_percent":null,"stage":null})");
  EXPECT_EQ(read(vault / "done.md").text,
            R"({"audio_status":"done","transcript":"Hello world.","progress_percent":null,"stage":null})");
  EXPECT_TRUE(voice_proven());
  EXPECT_EQ(testing::read_all(*voice_proven_marker_path()), "proven\n");
  // The bare `done.md` is refused although the vault holds a note of that name: a relative path is
  // not looked up in the vault.
  for (const auto& p : {dir.path() / "outside.md", vault / "link.md", vault / ".." / "outside.md",
                        std::filesystem::path("done.md")})
    EXPECT_EQ(read(p), (Answer{false, "not a note of this vault"})) << p;
  // Nothing writes to the FIFO, so a plain blocking open would hang the test here instead of
  // failing it.
  EXPECT_FALSE(read(vault / "fifo.md").ok);
  {
    // The inner scope closes the stream, so the whole file is written out before it is read.
    std::ofstream huge(vault / "huge.md", std::ios::binary);
    // The filler alone is 16777217 bytes, one over 16 MiB; the note is otherwise a finished one,
    // leaving size as the reason to refuse.
    huge << "audio_status: done\n## Transcription\n" << std::string((16u << 20) + 1, 'a');
  }
  EXPECT_FALSE(read(vault / "huge.md").ok);
  EXPECT_FALSE(read(vault / "missing.md").ok);
  // The startup vault outlives this test, so it is cleared for whatever runs next in the process.
  set_startup_vault(std::nullopt);
}

}  // namespace
}  // namespace tavrin::desktop
