/*
 * Walks one path through its stalls with a clock the test moves by hand, so no real time has to
 * pass.
 */
#include "workers/gpu_scheduler_loop/speech_retries.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin::workers {
namespace {

using namespace std::chrono_literals;

TEST(SpeechRetries, GapsDoubleUpToTheCapAndAnyOtherEndForgets) {
  SpeechRetries retries;
  auto now = SpeechRetries::Clock::now();
  EXPECT_TRUE(retries.due("/r/voice/a.md", now));
  const std::vector<std::chrono::seconds> gaps{10s, 20s, 40s, 80s, 160s, 320s, 600s, 600s};
  for (auto gap : gaps) {
    EXPECT_EQ(retries.stalled("/r/voice/a.md", now), gap);
    // One second before the gap ends is still too early, and its exact end already counts as due.
    EXPECT_FALSE(retries.due("/r/voice/a.md", now + gap - 1s));
    EXPECT_TRUE(retries.due("/r/voice/a.md", now + gap));
    now += gap;
  }
  // Many more stalls stay at the cap.
  for (int i = 0; i < 40; ++i) retries.stalled("/r/voice/a.md", now);
  EXPECT_EQ(retries.stalled("/r/voice/a.md", now), 600s);
  // A path that never stalled is unaffected by the other's waits.
  EXPECT_TRUE(retries.due("/r/voice/b.md", now));

  retries.forget("/r/voice/a.md");
  EXPECT_TRUE(retries.due("/r/voice/a.md", now));
  EXPECT_EQ(retries.stalled("/r/voice/a.md", now), 10s);
}

}  // namespace
}  // namespace tavrin::workers
