/*
 * Runs complete_gpu_job on a real runtime and checks what it leaves behind: breaker count and
 * flag, counters, recent list and events. The fixture's complete() blocks until the step has
 * ended, so a test can read the shared state straight after it. The streak and the sink live in
 * the fixture and carry over from job to job, as they do in the dispatch loop. The last test calls
 * the preview function directly and needs no fixture.
 */
#include "workers/gpu_scheduler_completion.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <mutex>

#include "codec/json_write.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/async/runtime.h"

namespace tavrin::workers {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Kind = GpuJobOutcome::Kind;

// Shorter than the 200-byte quote limit, so trip messages contain it whole.
constexpr std::string_view kFatal = "Ollama API error (HTTP 500): llama runner crashed";

// The sink holds only references to its sibling members, so this object has to outlive every
// completion step that uses it.
struct Shared {
  utils::AsyncShared<std::vector<GpuCompletion>> recent;
  std::atomic<std::uint64_t> success{0}, skipped{0}, failed{0};
  std::atomic<bool> open{false};
  utils::AsyncShared<std::optional<std::string>> reason;
  GpuCompletionSink sink{recent, success, skipped, failed, open, reason};
};

class CompletionTest : public ::testing::Test {
 protected:
  // The step takes the item and outcome by reference. Both are parameters here, and get() waits
  // for the coroutine to end, so they live long enough; get() also rethrows anything the step
  // throws.
  void complete(GpuWorkItem item, GpuJobOutcome outcome, bool with_sink = true) {
    asio::co_spawn(rt_.io(),
                   complete_gpu_job(item, outcome, emit_, with_sink ? &shared_.sink : nullptr, streak_),
                   asio::use_future)
        .get();
  }
  // The enqueue time is the present, so wall_ms starts near zero; a test that needs a longer wait
  // moves enqueued_at back.
  static GpuWorkItem item(std::filesystem::path path, GpuWorkType type = GpuWorkType::vlm) {
    GpuWorkItem i;
    i.asset_path = std::move(path);
    i.work_type = type;
    i.model_name = "qwen2.5vl:7b";
    i.enqueued_at = std::chrono::steady_clock::now();
    return i;
  }
  // Copies the matching payloads in the order they were sent, under the same lock that emit_ takes
  // on a runtime thread.
  std::vector<nlohmann::json> events(std::string_view name) {
    std::lock_guard lock(mu_);
    std::vector<nlohmann::json> out;
    for (const auto& [n, p] : events_)
      if (n == name) out.push_back(p);
    return out;
  }
  // Returns a copy; fetch it again after another complete() to see the new record.
  std::vector<GpuCompletion> recent() { return shared_.recent.try_get().value(); }

  utils::Runtime rt_{2};
  Shared shared_;
  std::uint32_t streak_ = 0;
  std::mutex mu_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
  GpuEventFn emit_ = [this](std::string_view name, const nlohmann::json& payload) {
    std::lock_guard lock(mu_);
    events_.emplace_back(std::string(name), payload);
  };
  tavrin::testing::TempDir dir_;
};

// F: fatal failure, f: other failure, s: success, k: skipped, R: the user closes the circuit.
TEST_F(CompletionTest, BreakerSequences) {
  // One letter in `jobs` is one step; the letters are explained above the test.
  struct Case {
    const char* name;
    std::string jobs;
    std::vector<std::uint32_t> trips;  // the count named by each trip message, in order
    bool open_at_end;
  };
  // In "FFFFFRF" the fifth F brings the count to 5 and trips. R closes only the flag, so the next
  // F makes 6, still past the threshold, and trips again naming 6. In "FFFFFRsFFFF" the success
  // sets the count to 0, and four more failures stay below 5.
  const std::vector<Case> cases = {
      {"five in a row trip once; a sixth says nothing", "FFFFFF", {5}, true},
      {"a success in between resets", "FFFFsFFFF", {}, false},
      {"skips and other failures neither count nor reset", "FkFfFFF", {5}, true},
      {"after a reset the next fatal failure trips at once", "FFFFFRF", {5, 6}, true},
      {"only a success resets the count", "FFFFFRsFFFF", {5}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share one fixture, so the count, flag and events are reset by hand. The counters
    // and the recent list keep growing, which this test does not look at.
    streak_ = 0;
    shared_.open = false;
    events_.clear();
    for (char job : c.jobs) {
      switch (job) {
        case 'F':
          complete(item("/n/a.md"), GpuJobOutcome::engine_failed(std::string(kFatal)));
          break;
        case 'f':
          complete(item("/n/a.md"), GpuJobOutcome::failed("Caption was empty"));
          break;
        case 'k':
          // The text sounds like a broken backend, but engine_fault is false, so the count stays
          // as it is.
          complete(item("/n/a.md"), GpuJobOutcome::skipped("connection refused"));
          break;
        case 's':
          // The note does not exist; the success still resets the count.
          complete(item("/n/missing.md"), GpuJobOutcome::completed());
          break;
        case 'R':
          shared_.open = false;
          break;
      }
    }
    auto trips = events("vlm-circuit-tripped");
    ASSERT_EQ(trips.size(), c.trips.size());
    for (std::size_t i = 0; i < trips.size(); ++i) {
      const auto expected = "VLM backend produced " + std::to_string(c.trips[i]) +
                            " consecutive fatal errors — pausing captioning. Last: " + std::string(kFatal);
      EXPECT_EQ(trips[i], (nlohmann::json{{"reason", expected}}));
      // The shared reason holds one message, so it is compared with the last trip only.
      if (i + 1 == trips.size()) {
        EXPECT_EQ(shared_.reason.try_get().value(), expected);
      }
    }
    EXPECT_EQ(shared_.open.load(), c.open_at_end);
  }
}

TEST_F(CompletionTest, OnlyCaptionJobsFeedTheBreakerAndNoStateMeansNoRecords) {
  // Six engine faults would be enough to trip, but triage jobs leave the count at 0.
  for (int i = 0; i < 6; ++i)
    complete(item("/n/t.md", GpuWorkType::triage), GpuJobOutcome::engine_failed(std::string(kFatal)));
  EXPECT_EQ(streak_, 0u);
  EXPECT_FALSE(shared_.open);

  // Without a sink the count runs past the threshold to 6, yet nothing opens and nothing is
  // announced.
  for (int i = 0; i < 6; ++i)
    complete(item("/n/a.md"), GpuJobOutcome::engine_failed(std::string(kFatal)), false);
  EXPECT_EQ(streak_, 6u);
  EXPECT_FALSE(shared_.open);
  EXPECT_TRUE(events("vlm-circuit-tripped").empty());
  EXPECT_EQ(events("gpu-scheduler-completed").size(), 6u);  // the triage jobs only
  // Still 6 after twelve failed jobs: the six without a sink are not counted.
  EXPECT_EQ(shared_.failed.load(), 6u);
  EXPECT_EQ(recent().size(), 6u);
}

TEST_F(CompletionTest, TripMessageQuotesAtMost200BytesOnACharacterBoundary) {
  // Byte 200 falls inside "é" (bytes 199 and 200): the quote stops before it.
  std::string reason = "connection refused " + std::string(180, 'x') + "é" + std::string(49, 'y');
  ASSERT_EQ(reason.size(), 250u);
  for (int i = 0; i < 5; ++i) complete(item("/n/a.md"), GpuJobOutcome::engine_failed(reason));
  auto trips = events("vlm-circuit-tripped");
  ASSERT_EQ(trips.size(), 1u);
  // The prefix is 19 + 180 = 199 bytes. The ellipsis is added on top of the limit, so the quote
  // itself takes 202 bytes.
  EXPECT_EQ(trips[0]["reason"],
            "VLM backend produced 5 consecutive fatal errors — pausing captioning. Last: " +
                reason.substr(0, 199) + "…");
  EXPECT_EQ(truncate_with_ellipsis("short", 200), "short");
  // Exactly at the limit nothing is cut and no ellipsis is added.
  EXPECT_EQ(truncate_with_ellipsis(std::string(200, 'a'), 200), std::string(200, 'a'));
}

TEST_F(CompletionTest, SuccessRecordsTakeThePreviewAndFactsFromTheNote) {
  const std::string caption(150, 'c');
  // The caption is a block of several lines with a blank line and a run of spaces. Joined, it is
  // "two lines " (10 characters) plus 150 letters, exactly 160, so the preview is complete and has
  // no ellipsis.
  tavrin::testing::write_file(
      dir_ / "photo.md",
      "---\nstatus: done\nphoto_uuid: UU-1\nmedia_type: image\ncaption: |-\n  two\n\n  lines   " + caption +
          "\n---\n\nBody\n");
  auto job = item(dir_ / "photo.md");
  // Moving the enqueue time back gives a known minimum for wall_ms without sleeping.
  job.enqueued_at -= 1500ms;
  complete(job, GpuJobOutcome::completed());

  auto list = recent();
  ASSERT_EQ(list.size(), 1u);
  const auto& r = list[0];
  EXPECT_EQ(r.preview, "two lines " + std::string(150, 'c'));
  EXPECT_EQ(r.photo_uuid, "UU-1");
  EXPECT_EQ(r.media_type, "image");
  EXPECT_EQ(r.reason, std::nullopt);
  EXPECT_EQ(r.outcome, "success");
  EXPECT_GE(r.wall_ms, 1500u);
  EXPECT_TRUE(r.completed_at.ends_with("+00:00")) << r.completed_at;
  EXPECT_EQ(shared_.success.load(), 1u);

  auto done = events("gpu-scheduler-completed");
  ASSERT_EQ(done.size(), 1u);
  // The whole object is compared, so an extra key would fail the test: the event carries neither
  // the preview nor the note's facts. Its wall_ms must equal the recorded one.
  EXPECT_EQ(done[0], (nlohmann::json{{"asset_path", (dir_ / "photo.md").string()},
                                     {"outcome", "success"},
                                     {"reason", nullptr},
                                     {"wall_ms", r.wall_ms},
                                     {"work_type", "vlm"}}));

  // A triage success has no preview but keeps the note's facts; an unreadable note gives none.
  complete(item(dir_ / "photo.md", GpuWorkType::triage), GpuJobOutcome::completed());
  complete(item(dir_ / "gone.md", GpuWorkType::whisper), GpuJobOutcome::completed());
  list = recent();
  ASSERT_EQ(list.size(), 3u);
  // The list is newest first, so index 1 is the triage job and index 0 the whisper job on the
  // missing note.
  EXPECT_EQ(list[1].preview, std::nullopt);
  EXPECT_EQ(list[1].photo_uuid, "UU-1");
  EXPECT_EQ(list[0].photo_uuid, std::nullopt);
  EXPECT_EQ(list[0].work_type, "whisper");
}

TEST_F(CompletionTest, FailuresCarryTheirReasonAndTheListKeepsThe30Newest) {
  // The oldest of 31 jobs. It drops off the 30-entry list, but the skipped counter below still
  // includes it.
  complete(item("/n/s.md", GpuWorkType::whisper), GpuJobOutcome::skipped("still downloading"));
  for (int i = 0; i < 30; ++i)
    complete(item("/n/" + std::to_string(i) + ".md"), GpuJobOutcome::failed("Caption was empty"));
  auto list = recent();
  ASSERT_EQ(list.size(), 30u);
  EXPECT_EQ(list.front().asset_path, "/n/29.md");
  EXPECT_EQ(list.back().asset_path, "/n/0.md");
  EXPECT_EQ(list.front().reason, "Caption was empty");
  EXPECT_EQ(list.front().preview, std::nullopt);
  EXPECT_EQ(shared_.skipped.load(), 1u);
  EXPECT_EQ(shared_.failed.load(), 30u);

  // ordered_json keeps the keys in the order they were written; plain nlohmann::json would sort
  // them and hide a wrong order.
  auto json = nlohmann::ordered_json::parse(codec::to_json_text(list.front()));
  std::vector<std::string> keys;
  for (const auto& [k, v] : json.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"work_type", "model_name", "asset_path", "completed_at", "wall_ms",
                                      "outcome", "reason", "preview", "photo_uuid", "media_type"}));
  // An absent value is still written, as null, so readers find the same ten keys in each record.
  EXPECT_TRUE(json["preview"].is_null());
}

TEST(CompletionPreview, WordsJoinedAndCutAt160Characters) {
  // U+3000 is three bytes in UTF-8 and counts as white space, so splitting on ASCII blanks alone
  // would fail the "four" row.
  const std::string ideographic_space = "\u3000";
  struct Case {
    std::string in, out;
  };
  // The limit counts characters, not bytes: 160 letters plus "é" is 161 characters and loses only
  // the "é". In the row with 159 letters the joining blank is character 160, so it stays in front
  // of the ellipsis.
  for (const auto& c : std::vector<Case>{
           {std::string(160, 'a'), std::string(160, 'a')},
           {std::string(161, 'a'), std::string(160, 'a') + "…"},
           {std::string(160, 'e') + "é", std::string(160, 'e') + "…"},
           {std::string(159, 'b') + " c", std::string(159, 'b') + " …"},
           {"  one\n\ntwo\t three" + ideographic_space + "four  ", "one two three four"},
           {"   ", ""},
       })
    EXPECT_EQ(completion_preview(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tavrin::workers
