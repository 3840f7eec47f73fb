/*
 * Pins the JSON form of transcription list rows and the words WhisperBackend accepts, running the
 * real codec on hand-built values.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "codec/json_text_sink.h"
#include "codec/json_write.h"
#include "daemon/status/whisper_backend.h"
#include "services/registry_index/queries/voice_memo_list.h"

using ::testing::HasSubstr;

namespace tavrin::daemon {
namespace {

using services::TranscriptionEntry;

// The list route builds each row as a JSON value, so its keys reach the client sorted.
nlohmann::json transcription_entry_json(const TranscriptionEntry& e) {
  return codec::to_json_value(e);
}

TEST(TranscriptionEntryTest, KeysSortedAbsentAsNullTitleLeftOut) {
  TranscriptionEntry e;
  e.file_path = "Voice/2026/memo.md";
  e.status = "transcribed";
  // Unset fields are written as null, except `title`, whose key is missing altogether.
  EXPECT_EQ(
      codec::dump_json(transcription_entry_json(e)),
      R"({"audio_status":null,"captured_at":null,"duration_secs":null,"file_path":"Voice/2026/memo.md",)"
      R"("source_file":null,"status":"transcribed","transcript_only":null,"transcription":null,)"
      R"("transcription_accepted":null,"transcription_error":null,"voice_source":null})");

  e.title = "Morning";
  // The status is carried as plain text, so an unknown word must pass through unchanged.
  e.audio_status = "not-a-known-word";
  e.transcription_accepted = false;
  e.duration_secs = 12;
  nlohmann::json j = transcription_entry_json(e);
  // The eleven keys of the text above plus `title`, now that it has a value.
  EXPECT_EQ(j.size(), 12u);
  EXPECT_EQ(j.begin().key(), "audio_status");
  EXPECT_EQ(std::prev(j.end()).key(), "voice_source");
  EXPECT_EQ(j["title"], "Morning");
  EXPECT_EQ(j["audio_status"], "not-a-known-word");
  EXPECT_EQ(j["transcription_accepted"], false);
  // A whole number of seconds keeps its fraction, since the field is a double.
  EXPECT_EQ(codec::dump_json(j["duration_secs"]), "12.0");
}

TEST(TranscriptionEntryTest, NonFiniteDurationIsNull) {
  // JSON has no spelling for these values, so they must come out like an absent duration.
  const double cases[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
  for (double d : cases) {
    // The initializers are positional: `d` has to stay tenth, where the duration is declared.
    TranscriptionEntry e{"a.md", {}, {}, {}, "pending", {}, {}, {}, {}, d, {}, {}};
    EXPECT_TRUE(transcription_entry_json(e)["duration_secs"].is_null()) << d;
  }
}

TEST(WhisperBackendTest, WordsMatchWholeAndCaseSensitively) {
  EXPECT_EQ(*codec::from_json_text<WhisperBackend>(R"("cpu-by-config")"), WhisperBackend::cpu_by_config);
  // The first differs from an accepted word only in case; the second is merely the beginning of
  // three accepted words.
  for (const char* bad : {R"("Vulkan")", R"("cpu")"}) {
    auto r = codec::from_json_text<WhisperBackend>(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_THAT(r.error().to_string(),
                HasSubstr("expected one of `metal`, `vulkan`, `cpu-build`, `cpu-by-config`, `cpu-fallback`"))
        << r.error().to_string();
  }
}

}  // namespace
}  // namespace tavrin::daemon
