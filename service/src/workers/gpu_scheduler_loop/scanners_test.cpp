#include "workers/gpu_scheduler_loop/scanners.h"

#include <gtest/gtest.h>

#include "testing/log_lines.h"
#include "testing/loopback_port.h"
#include "workers/gpu_scheduler_loop/gpu_loop_test_fixture.h"

namespace tavrin::workers {
namespace {

namespace fs = std::filesystem;

class ScannersTest : public testing::GpuLoopFixture {
 protected:
  std::vector<QueueSnapshotItem> queued() {
    return utils::block_on(rt_, gpu_scheduler_queue_snapshot(*in_.scheduler, kWholeQueue));
  }
  void enqueue(const fs::path& path, GpuWorkType type) {
    utils::block_on(rt_,
                    gpu_scheduler_enqueue(*in_.scheduler, path, type, GpuPriority::low, "m", std::nullopt));
  }
  fs::path at(int i) const { return in_.registry_dir / ("n" + std::to_string(i) + ".md"); }
};

TEST_F(ScannersTest, CaptionCandidatesBeyondTheFirstFortyWaitForALaterPass) {
  std::vector<CaptionCandidate> candidates;
  for (int i = 0; i < 50; ++i) candidates.push_back({at(i), 1700000000 + i});
  // The first 40 wait already, under any work type.
  for (int i = 0; i < 40; ++i) enqueue(at(i), i % 2 ? GpuWorkType::vlm : GpuWorkType::whisper);
  EXPECT_EQ(utils::block_on(rt_, queue_caption_candidates(*in_.scheduler, candidates, "llava")), 0u);
  EXPECT_EQ(queued().size(), 40u);

  // A fresh queue takes at most 20 of them, "Low", with their capture times.
  in_.scheduler = gpu_scheduler_new();
  EXPECT_EQ(utils::block_on(rt_, queue_caption_candidates(*in_.scheduler, candidates, "llava")), 20u);
  const auto items = queued();
  ASSERT_EQ(items.size(), 20u);
  EXPECT_EQ(items[0].asset_path, at(19).string());  // the latest capture first
  for (const auto& item : items) {
    EXPECT_EQ(item.priority, GpuPriority::low);
    EXPECT_EQ(item.work_type, GpuWorkType::vlm);
    EXPECT_EQ(item.model_name, "llava");
  }
}

TEST_F(ScannersTest, SpeechCandidatesPrioritiesFilterAndCap) {
  std::vector<PendingAudioItem> items;
  items.push_back({1, at(0), false, true, true});                          // an app-recorded memo
  items.push_back({2, at(1), true, false, true});                          // a video
  for (int i = 2; i < 14; ++i) items.push_back({i, at(i), false, false});  // Voice Memos
  items[5].service_made = true;                                            // an imported memo
  enqueue(at(2), GpuWorkType::vlm);                                        // waits already

  EXPECT_EQ(utils::block_on(rt_, queue_speech_candidates(*in_.scheduler, items, "whisper-base", false)), 10u);
  auto listed = queued();
  ASSERT_EQ(listed.size(), 11u);
  EXPECT_EQ(listed[0].asset_path, at(0).string());
  EXPECT_EQ(listed[0].priority, GpuPriority::immediate);
  for (std::size_t i = 1; i < listed.size(); ++i)
    if (listed[i].work_type == GpuWorkType::whisper) {
      EXPECT_EQ(listed[i].priority, GpuPriority::high);
    }

  // With voice memo capture off only what is not of the Voice Memos source is queued: the
  // recorded memo first, then the imported memo and the video "High", newest capture first.
  in_.scheduler = gpu_scheduler_new();
  EXPECT_EQ(utils::block_on(rt_, queue_speech_candidates(*in_.scheduler, items, "whisper-base", true)), 3u);
  listed = queued();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].asset_path, at(0).string());
  EXPECT_EQ(listed[1].asset_path, at(5).string());
  EXPECT_EQ(listed[2].asset_path, at(1).string());
  EXPECT_EQ(listed[1].priority, GpuPriority::high);
  EXPECT_EQ(listed[2].priority, GpuPriority::high);
}

TEST_F(ScannersTest, TriageScanWithoutAnIndexFindsNothing) {
  configure([](models::AppConfig& c) { c.triage_enabled = true; });
  tavrin::testing::LogLines debug("tavrin::workers::gpu_scheduler_loop", log::Level::debug);
  EXPECT_EQ(utils::block_on(rt_, triage_scan_pass(in_)), 0u);
  EXPECT_TRUE(debug.has("Triage scanner: failed to find pending: Registry index not initialized"));
}

// With the vision engine down the warning keeps its words, and where the engine was looked for
// comes on a line of its own.
TEST_F(ScannersTest, AnUnreachableEngineIsNamedAndWhereItWasLookedFor) {
  configure([](models::AppConfig& c) {
    models::AppFeatures features;
    features.caption_photos = true;
    c.features = features;
  });
  const std::uint16_t port = tavrin::testing::unused_loopback_port();
  in_.steps.ollama_port = [port] { return std::optional<std::uint16_t>(port); };
  tavrin::testing::LogLines logs("tavrin::workers::gpu_scheduler_loop", log::Level::warn);
  EXPECT_EQ(utils::block_on(rt_, vlm_scan_pass(in_)), 0u);
  bool warned = false;
  for (const auto& line : logs.lines())
    warned |= line.starts_with("VLM scanner: not queueing captions: ollama unreachable (");
  EXPECT_TRUE(warned);
  EXPECT_TRUE(logs.has("VLM scanner: ollama was looked for at http://localhost:" + std::to_string(port)));
}

TEST_F(ScannersTest, QueueStatusLine) {
  EXPECT_EQ(queue_status_line({}), std::nullopt);
  GpuQueueCounts counts;
  counts.queue_length = 3;
  counts.whisper = 1;
  counts.vlm = 2;
  counts.processed = 7;
  EXPECT_EQ(queue_status_line(counts),
            "GPU scheduler: queue=3 (whisper=1, vlm=2, triage=0), processed=7, active=None");
  counts = {};
  counts.current = "whisper:/r/voice/a.md";
  EXPECT_EQ(queue_status_line(counts),
            "GPU scheduler: queue=0 (whisper=0, vlm=0, triage=0), processed=0, "
            "active=Some(\"whisper:/r/voice/a.md\")");
}

}  // namespace
}  // namespace tavrin::workers
