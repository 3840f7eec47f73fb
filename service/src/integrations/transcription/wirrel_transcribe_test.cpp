#include "integrations/transcription/wirrel_transcribe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log_capture.h"
#include "integrations/transcription/whisper_model_files.h"
#include "integrations/transcription/wirrel_test_fake.h"
#include "services/config_service.h"
#include "testing/folders.h"
#include "utils/async/block_on.h"
#include "utils/files/paths.h"
#include "utils/files/service_folders.h"

#include <fstream>

namespace tavrin::integrations::transcription {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The start is fixed at 0 because the transcribing code reads only a segment's end and text.
json segment(double end, const std::string& text) {
  return {{"type", "segment"}, {"start", 0}, {"end", end}, {"text", text}};
}
// The stream is newline-delimited JSON, so an event needs its line break to be complete; joining
// two results puts two events in one chunk.
std::string line(const json& event) {
  return event.dump() + "\n";
}

// A model in place, a configuration folder and an engine over the fake sidecar.
class SpeechEngineTest : public ::testing::Test {
 protected:
  // The cached configuration is dropped first, so that settings are read from this test's folders
  // and not kept from an earlier test. The model's content is a mere placeholder.
  void SetUp() override {
    services::invalidate_app_config_cache();
    auto model = whisper_model_file_path("tiny.en");
    ASSERT_TRUE(model);
    testing::write_file(*model, "model");
  }
  void TearDown() override { services::invalidate_app_config_cache(); }

  TranscriptionEngine engine_over(const FakeWirrel& fake) {
    auto engine = transcription_engine_new("tiny.en", whisper_model_file_path("tiny.en")->string());
    // The program path is copied into the lambda, so the lookup holds no reference to the fake.
    engine.find_program = [program = fake.program()]() -> Result<std::filesystem::path> { return program; };
    return engine;
  }
  // The bytes are not real audio; a known run of 10000 equal letters can be found again whole in
  // the uploaded body.
  std::filesystem::path audio() {
    auto path = scratch_ / "clip.wav";
    testing::write_file(path, std::string(10000, 'a'));
    return path;
  }

  // Must stay declared before folders_, whose initializer uses it; members are destroyed in
  // reverse, so the folders are given up before the directory.
  testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{
      testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg")};
  utils::Runtime rt_{2, 2};
};

TEST_F(SpeechEngineTest, StreamsSegmentsToTheCallbackAndUploadsTheForm) {
  // The second chunk carries two segments, so the reader has to split events by line and not by
  // chunk. The result event's text must lose to the joined segment text, which is used whenever it
  // isn't empty.
  FakeWirrel fake(
      json{{"transcribe",
            json::array({{{"chunks", json::array({line({{"type", "progress"}, {"progress", 40}}),
                                                  line(segment(1.5, " Hello")) + line(segment(3, " world.")),
                                                  line({{"type", "result"}, {"text", "ignored"}})})},
                          {"stderr", json::array({"auto-detected language: en"})}}})}});
  auto engine = engine_over(fake);
  auto path = audio();
  std::vector<TranscriptionProgress> seen;
  auto result =
      utils::block_on(rt_, wirrel_transcribe_file(
                               engine, path, std::nullopt,
                               [&](const TranscriptionProgress& p) { seen.push_back(p); }, true, nullptr));
  ASSERT_TRUE(result) << transcribe_failure_log_text(result.error());
  EXPECT_EQ(result->text, " Hello world.");
  EXPECT_EQ(result->transcribed_secs, 3.0);
  EXPECT_EQ(result->detected_language, "en");
  // One call for the progress event and one for each of the two segments; the result event is
  // stored without a call.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FLOAT_EQ(seen[0].progress, 0.4f);
  // No segment had arrived when the progress event came, so there was no end time to report.
  EXPECT_FALSE(seen[0].transcribed_secs);
  EXPECT_EQ(seen[2].partial_text, " Hello world.");
  EXPECT_EQ(seen[2].segment_text, " world.");
  EXPECT_EQ(seen[2].completed_segments, 2u);

  auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 2u);  // the model load, then the upload
  const std::string body = requests[1]["body"];
  const std::vector<std::string> in_order = {
      "name=\"file\"; filename=\"clip.wav\"", std::string(10000, 'a'),
      "name=\"stream\"\r\n\r\ntrue",          "name=\"language\"\r\n\r\nauto",
      "name=\"translate\"\r\n\r\ntrue",       "name=\"n_threads\"",
      "name=\"beam_size\"\r\n\r\n5",          "name=\"sampling_strategy\"\r\n\r\nbeam_search"};
  // Each search starts behind the previous match, so the parts must appear in this order as well
  // as be present.
  std::size_t at = 0;
  for (const auto& part : in_order) {
    auto found = body.find(part, at);
    ASSERT_NE(found, std::string::npos) << part;
    at = found + part.size();
  }

  // One statistics line for the finished run.
  std::ifstream stats(utils::app_logs_dir() / "transcription-stats.jsonl");
  std::vector<json> stat_lines;
  for (std::string text; std::getline(stats, text);) stat_lines.push_back(json::parse(text));
  ASSERT_EQ(stat_lines.size(), 1u);
  EXPECT_EQ(stat_lines[0]["model"], "tiny.en");
  // The caller passed no language, so finish_transcription leaves the field of the statistics
  // input untouched.
  EXPECT_EQ(stat_lines[0]["language"], "auto");
  EXPECT_EQ(stat_lines[0]["detected_language"], "en");
  EXPECT_EQ(stat_lines[0]["audio_duration_secs"], 3.0);
  // " Hello" is 6 bytes and " world." is 7, which makes 13.
  EXPECT_EQ(stat_lines[0]["text_chars"], 13);
  EXPECT_EQ(stat_lines[0]["segment_count"], 2);
  EXPECT_EQ(stat_lines[0]["beam_size"], 5);
}

// A new attempt is made only when the connection drops before any segment, and at most twice:
// attempts 0 and 1 may be repeated, attempt 2 is final, hence three uploads. After a segment a
// retry would report the same text to the caller again, so that drop fails at once.
TEST_F(SpeechEngineTest, EndsOfTheStream) {
  struct Case {
    const char* name;
    json transcribe;
    std::optional<std::string> text;  // none: fails
    std::string failure;              // display text when it fails
    std::size_t uploads;
  };
  // A progress event doesn't count as a segment, so this drop still allows another attempt.
  const json dropped = {{"chunks", json::array({line({{"type", "progress"}, {"progress", 5}})})},
                        {"end", "close"}};
  const json good = {{"chunks", json::array({line(segment(2, " fine"))})}};
  const Case cases[] = {
      {"dropped twice before a segment, then served", json::array({dropped, dropped, good}), " fine", "", 3},
      // A connection that keeps breaking off leaves the recording to be tried again later.
      {"dropped three times", json::array({dropped, dropped, dropped}), std::nullopt,
       "Stalled: the transcriber engine stopped before it finished: Error reading wirrel stream chunk: ", 3},
      {"dropped after a segment is not retried",
       json::array({{{"chunks", json::array({line(segment(1, " part"))})}, {"end", "close"}}, good}),
       std::nullopt,
       "Stalled: the transcriber engine stopped before it finished: Error reading wirrel stream chunk: ", 1},
      {"only a result",
       json::array({{{"chunks", json::array({line({{"type", "result"}, {"text", "whole"}})})}}}), "whole", "",
       1},
      {"nothing", json::array({{{"chunks", json::array()}}}), std::nullopt,
       "No segments found in transcription", 1},
      {"an error event",
       json::array({{{"chunks", json::array({line({{"type", "error"}, {"message", "bad"}})})}}}),
       std::nullopt, "Wirrel error: bad", 1},
      {"refused", json::array({{{"status", 500}, {"body", "{\"error\":\"boom\"}"}}}), std::nullopt,
       "Wirrel transcribe failed: {\"error\":\"boom\"}", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for each case keeps the request count and the scripted answers apart.
    FakeWirrel fake(json{{"transcribe", c.transcribe}});
    auto engine = engine_over(fake);
    // With a first pause of 1ms the retries wait 1ms and then 2ms, which keeps the test quick.
    auto result = utils::block_on(rt_, wirrel_transcribe_file(engine, audio(), "de", nullptr, false, nullptr,
                                                              WirrelTranscribeOptions{600s, 1ms, {}}));
    if (c.text) {
      ASSERT_TRUE(result) << transcribe_failure_log_text(result.error());
      EXPECT_EQ(result->text, *c.text);
    } else {
      ASSERT_FALSE(result);
      // Only the beginning is compared, since a dropped connection's message goes on with the
      // transport's own error text.
      EXPECT_THAT(transcribe_failure_display_text(result.error()), ::testing::StartsWith(c.failure));
    }
    // The extra request is the model load that comes before the first upload.
    EXPECT_EQ(fake.requests().size(), 1 + c.uploads);
  }
}

TEST_F(SpeechEngineTest, StallAndPreemption) {
  // The stall deadline is set only once a success head arrives, so the 200ms run from the head of
  // an answer that then yields nothing.
  FakeWirrel hanging(json{{"transcribe", json::array({{{"chunks", json::array()}, {"end", "hang"}}})}});
  auto engine = engine_over(hanging);
  auto stalled =
      utils::block_on(rt_, wirrel_transcribe_file(engine, audio(), std::nullopt, nullptr, false, nullptr,
                                                  WirrelTranscribeOptions{200ms, 1ms, {}}));
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().kind(), ErrorKind::timed_out);

  FakeWirrel talking(
      json{{"transcribe",
            json::array({{{"chunks", json::array({line(segment(1, " a")), line(segment(2, " b"))})}}})}});
  // The callback sets the flag during the first segment, and handle looks at it right after the
  // callback returns, so reading stops there and the attempt ends as cancelled.
  auto preempt = std::make_shared<std::atomic<bool>>(false);
  auto second = engine_over(talking);
  auto aborted =
      utils::block_on(rt_, wirrel_transcribe_file(
                               second, audio(), std::nullopt,
                               [&](const TranscriptionProgress&) { preempt->store(true); }, false, preempt));
  ASSERT_FALSE(aborted);
  EXPECT_EQ(aborted.error().kind(), ErrorKind::cancelled);
  EXPECT_EQ(transcribe_failure_display_text(aborted.error()), "Transcription aborted");
}

TEST_F(SpeechEngineTest, RefusedGpuFallsBackToTheCpuAndIsRecycledLater) {
  FakeWirrel fake(json{{"refuse_gpu", true}});
  auto engine = engine_over(fake);
  log::LogCapture logs;
  ASSERT_TRUE(utils::block_on(rt_, whisper_ensure_engine_ready(engine)));
  EXPECT_EQ(try_engine_no_gpu(engine), true);
  EXPECT_TRUE(logs.contains("Wirrel model loaded successfully without GPU (CPU-only fallback)"));

  // Within the retry interval the CPU sidecar stays.
  const int first_pid = fake.pid();
  ASSERT_TRUE(utils::block_on(rt_, whisper_ensure_engine_ready(engine)));
  EXPECT_EQ(fake.pid(), first_pid);

  // Once it has passed, the sidecar is recycled and the GPU tried again.
  engine.gpu_retry_interval = 0s;
  ASSERT_TRUE(utils::block_on(rt_, whisper_ensure_engine_ready(engine)));
  EXPECT_TRUE(logs.contains("restarting it to try the GPU again"));
  EXPECT_NE(fake.pid(), first_pid);
  EXPECT_TRUE(utils::block_on(rt_, whisper_engine_is_running(engine)));
}

// Halving rounds down before the limits apply: 1 gives 0, raised to 1; 17 gives 8; 64 gives 32,
// cut to 8. A setting can only lower the count, so 6 leaves 2 as it is, and values below 1 are
// ignored.
TEST(DefaultThreadCount, HalfTheCpusAtMostEightAndTheSettingLowersIt) {
  struct Case {
    unsigned hw;
    std::optional<std::int32_t> most;
    std::int32_t want;
  } cases[] = {{0, std::nullopt, 2},
               {1, std::nullopt, 1},
               {3, std::nullopt, 1},
               {4, std::nullopt, 2},
               {8, std::nullopt, 4},
               {17, std::nullopt, 8},
               {64, std::nullopt, 8},
               {16, 3, 3},
               {4, 6, 2},
               {16, 0, 8},
               {16, -2, 8}};
  for (const auto& c : cases) EXPECT_EQ(thread_count_for(c.hw, c.most), c.want) << c.hw;
}

}  // namespace
}  // namespace tavrin::integrations::transcription
