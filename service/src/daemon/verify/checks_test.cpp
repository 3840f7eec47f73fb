/*
 * Pins the outcomes that the photo, caption and transcription checks report, with neither Ollama
 * nor a photo library at hand. photos_outcome and caption_generate_failure are fed tables of
 * made-up inputs, while verify_transcribe really runs, in an environment stripped of the program
 * it needs. Messages are compared to the letter, so a change of wording in the checks has to be
 * made here as well.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "daemon/verify/caption_check.h"
#include "daemon/verify/photos_check.h"
#include "daemon/verify/transcribe_check.h"
#include "daemon/verify/verify_texts.h"
#include "services/config_folder_test_fixture.h"
#include "testing/scoped_env.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"

namespace tavrin::daemon::verify {
namespace {

namespace fs = std::filesystem;
using Args = std::map<std::string, std::string>;

TEST(PhotosCheckOutcome, AnswersByWhatTheTriesFound) {
  const std::string long_text = std::string(100, 'a') + "\n\n" + std::string(200, 'b');
  struct Case {
    const char* name;
    // The fields are, in order, found, tried, text, last_failure and not_local. A text of nullopt
    // means no photo was read; an empty string means one was read and held no text.
    PhotoTries tries;
    std::string key;
    bool ok, skipped;
    std::string message;
    Args args;
  } cases[] = {
      {"text read",
       {6, 2, "SUNNY\n  BAY", "not_local: timed out reading it", true},
       "verify_photos_read_text",
       true,
       false,
       "Found 6 photos and read the text off one of them.",
       {{"count", "6"}}},
      {"no text",
       {1, 1, "", "", false},
       "verify_photos_read_no_text",
       true,
       false,
       "Found 1 photos. Read one of the most recent — no text in it, which is fine.",
       {{"count", "1"}}},
      {"all in iCloud",
       {3, 3, std::nullopt, "not_local: timed out reading it", true},
       "verify_photos_in_icloud",
       false,
       true,
       "Found 3 photos, but the 3 I tried are still in iCloud. I'll read them once they're on this PC.",
       {{"count", "3"}, {"found", "3"}}},
      {"one in iCloud",
       {4, 1, std::nullopt, "not_local", true},
       "verify_photos_in_icloud",
       false,
       true,
       "Found 4 photos, but the one I tried are still in iCloud. I'll read them once they're on this PC.",
       {{"count", "1"}, {"found", "4"}}},
      {"unreadable, count failed",
       {0, 2, std::nullopt, "not_local: said the reader", false},
       "verify_photos_unreadable",
       false,
       false,
       "Found 0 photos, but couldn't read any of the 2 most recent.",
       {{"count", "2"}, {"found", "0"}}},
  };
  // The first case has a failure and not_local set beside its text, and the text wins. The last
  // has a failure that starts with "not_local" but the flag unset, and must come out as
  // unreadable: the flag decides, not the words.
  for (const auto& c : cases) {
    const auto r = photos_outcome(c.tries);
    EXPECT_EQ(r.key, c.key) << c.name;
    EXPECT_EQ(r.ok, c.ok) << c.name;
    EXPECT_EQ(r.skipped, c.skipped) << c.name;
    EXPECT_EQ(r.message, c.message) << c.name;
    EXPECT_EQ(r.args, c.args) << c.name;
    // An error is expected only when nothing was read; after a successful read the earlier failure
    // is dropped.
    EXPECT_EQ(r.error, c.tries.text ? std::nullopt : std::optional(c.tries.last_failure)) << c.name;
    EXPECT_EQ(r.model, std::nullopt) << c.name;
  }
  // The line break and two spaces collapse into a single space.
  EXPECT_EQ(photos_outcome({6, 2, "SUNNY\n  BAY", "", false}).text, "SUNNY BAY");
  // A photo without text leaves the result's text unset rather than empty.
  EXPECT_EQ(photos_outcome({1, 1, "", "", false}).text, std::nullopt);
  // The two line breaks become one space, so 100 + 1 + 19 makes the 120 characters kept before the
  // ellipsis.
  EXPECT_EQ(photos_outcome({1, 1, long_text, "", false}).text,
            std::string(100, 'a') + " " + std::string(19, 'b') + "…");
}

// Decided on the kind the client gave, never on the words: the words only pass through.
TEST(CaptionCheckGenerate, NotReadyOrFailed) {
  // The last two errors speak of a 404 and a refused connection but are built without a kind, so
  // they must come out as failed, not skipped.
  struct Case {
    Error error;
    bool skipped;
  } cases[] = {
      {Error(ErrorKind::refused, "Connection refused").context("Failed to send request to Ollama"), true},
      {Error(ErrorKind::dropped, "connection closed").context("Failed to send request to Ollama"), true},
      {Error(ErrorKind::timed_out, "Operation timed out").context("Failed to send request to Ollama"), true},
      {Error(ErrorKind::not_found, "Ollama API error (HTTP 404 Not Found): model 'x' not found"), true},
      {Error(ErrorKind::server_error, "Ollama API error (HTTP 500 Internal Server Error): runner crashed"),
       false},
      {Error("Ollama API error (HTTP 404 Not Found): page not found"), false},
      {Error("connection refused, model not found"), false},
  };
  for (const auto& c : cases) {
    const auto r = caption_generate_failure(c.error, "llava:7b");
    EXPECT_EQ(r.skipped, c.skipped) << c.error.to_string();
    EXPECT_EQ(r.message,
              c.skipped ? "Ollama not ready or model 'llava:7b' not pulled yet" : "Captioning failed")
        << c.error.to_string();
    EXPECT_EQ(r.error, c.error.outermost());
  }
}

class TranscribeCheckRun : public testing::ConfigFolderTest {
 protected:
  TranscribeCheckRun() : ConfigFolderTest("transcribe-check") {}
};

// Without espeak-ng the check must end at the sample audio as a failure, not as skipped, and still
// name the model it would have used.
TEST_F(TranscribeCheckRun, WithoutEspeakNoSampleAndNoEngine) {
  fs::create_directories(root_ / "empty-bin");
  testing::ScopedEnv path("PATH", (root_ / "empty-bin").string());
  // espeak-ng is taken from the system's program folders: none here.
  testing::ScopedEnv programs("QUOBEL_PROGRAM_DIRS", (root_ / "empty-bin").string());
  // Points the runtime folder at root_, so the scan at the end also covers anything left there.
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", root_.string());
  utils::Runtime rt{2};
  const auto r = utils::block_on(rt, verify_transcribe());
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.skipped);
  EXPECT_EQ(r.message, "Could not generate sample audio");
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.error->starts_with("`espeak-ng` not available (")) << *r.error;
  EXPECT_TRUE(r.error->ends_with("). Install the espeak-ng package.")) << *r.error;
  EXPECT_EQ(r.model, "large-v3-turbo");  // no configuration: the default model
  EXPECT_EQ(r.text, std::nullopt);
  // No sample file may stay behind after the failure. The iterator does not descend, so only
  // direct entries of root_ are looked at.
  for (const auto& entry : fs::directory_iterator(root_))
    EXPECT_FALSE(entry.path().filename().string().starts_with("tv-verify")) << entry.path();
}

}  // namespace
}  // namespace tavrin::daemon::verify
