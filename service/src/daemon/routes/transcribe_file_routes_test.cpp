/*
 * Checks the two helpers that shape a streamed transcription, with no server or engine running.
 * Engine reports go through transcribe_progress_item, which keeps its seconds in a shared
 * high-water mark, and finished items go through stream_event_from_item to become event text.
 */
#include "daemon/routes/transcribe_file_routes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace tavrin::daemon::server {
namespace {

TEST(TranscribeProgressItem, SecondsNeverGoBackAndProgressTakesTheLargerFraction) {
  struct Report {
    std::optional<double> secs;
    float engine;
    std::optional<double> duration;
    double want_secs;
    double want_progress;
  };
  // The rows build on each other through one mark: 2.0 and NAN both give 4.0 only because the row
  // before raised it. At 20 of 10 seconds the fraction 2.0 is cut to 1.0.
  const Report reports[] = {
      {std::nullopt, 0.1f, 10.0, 0.0, 0.1},                                  // before the first segment
      {4.0, 0.0f, 10.0, 4.0, 0.4},           {2.0, 0.0f, 10.0, 4.0, 0.4},    // fewer seconds than before
      {NAN, 0.0f, 10.0, 4.0, 0.4},           {20.0, 0.0f, 10.0, 20.0, 1.0},  // held within 0..1
      {21.0, 0.5f, std::nullopt, 21.0, 0.5},  // unknown length: the engine's own fraction
  };
  TranscribedHighWater mark;
  for (const auto& r : reports) {
    auto item = transcribe_progress_item(mark, r.duration, r.secs, r.engine, "so far", 3);
    EXPECT_DOUBLE_EQ(item["transcribed_secs"].get<double>(), r.want_secs);
    // The engine's fraction is a float, and 0.1f widened to double is not exactly 0.1.
    EXPECT_NEAR(item["progress"].get<double>(), r.want_progress, 1e-6);
    EXPECT_EQ(item["duration_secs"].is_null(), !r.duration);
    EXPECT_EQ(item["type"], "progress");
    EXPECT_EQ(item["completed_segments"], 3);
  }
  // Members in ascending order of their names.
  EXPECT_EQ(transcribe_progress_item(mark, std::nullopt, std::nullopt, 0.0f, "", 0).dump().substr(0, 23),
            "{\"completed_segments\":0");
}

TEST(TranscribeFileStream, EachItemIsOneEventNamedByItsTextType) {
  using nlohmann::json;
  struct Case {
    json item;
    std::string event;
  };
  // Only an object with a text "type" names its event; a number, an array or a bare string falls
  // back to "progress". The newline in "a\nb" stays escaped, so the data keeps to one line.
  const Case cases[] = {
      {json{{"type", "done"}, {"text", "a\nb"}},
       "event: done\ndata: {\"text\":\"a\\nb\",\"type\":\"done\"}\n\n"},
      {json{{"type", 3}}, "event: progress\ndata: {\"type\":3}\n\n"},
      {json{{"progress", 0.5}}, "event: progress\ndata: {\"progress\":0.5}\n\n"},
      {json::array({"type", "done"}), "event: progress\ndata: [\"type\",\"done\"]\n\n"},
      {json("done"), "event: progress\ndata: \"done\"\n\n"},
      {json{{"type", "progress"}, {"text", "bad \xFF"}},  // ill-formed text is replaced, never thrown
       "event: progress\ndata: {\"text\":\"bad \xEF\xBF\xBD\",\"type\":\"progress\"}\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(stream_event_from_item(c.item), c.event) << c.event;
}

}  // namespace
}  // namespace tavrin::daemon::server
