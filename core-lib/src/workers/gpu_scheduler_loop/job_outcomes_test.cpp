/*
 * Table-driven checks of how error texts turn into outcomes. The caption and triage cases list an
 * error's messages from the outermost to the root cause, and one helper builds the layered error
 * from them. The speech cases pass plain debug text instead, and feed the same text to both the
 * status mapping and the outcome. Each loop streams the case's text into most expectations, so a
 * failure names its row.
 */
#include "workers/gpu_scheduler_loop/job_outcomes.h"

#include <gtest/gtest.h>

namespace tavrin::workers {
namespace {

using Kind = GpuJobOutcome::Kind;

// Builds the error from the inside out: the last message becomes the root, then the others are
// added as context in reverse, ending with the first. {"A", "B"} starts as "B" and is then wrapped
// in "A". The list must hold at least one message, because back() on an empty vector is undefined.
Error chain(std::vector<std::string> messages) {
  Error e(messages.back());
  for (auto it = messages.rbegin() + 1; it != messages.rend(); ++it) e.context(*it);
  return e;
}

TEST(CaptionErrorOutcome, PassingAndAssetStatesAreSkippedTheRestFails) {
  struct Case {
    std::vector<std::string> chain;
    Kind kind;
    std::string reason;
  } cases[] = {
      {{"SwiftLM API error 503: busy"}, Kind::skipped, "SwiftLM API error 503: busy"},
      {{"Failed to POST to SwiftLM", "connection refused"}, Kind::skipped, "Failed to POST to SwiftLM"},
      // The causes never reach a caption's reason, so a refused connection underneath does not
      // count as a passing state.
      {{"Failed to send request to Ollama", "Connection refused"}, Kind::failed, "Failed to send request to Ollama"},
      {{"OLLAMA Not Available — will retry automatically"}, Kind::skipped, "OLLAMA Not Available — will retry automatically"},
      {{"Vision model 'llava' still downloading — will retry automatically"}, Kind::skipped,
       "Vision model 'llava' still downloading — will retry automatically"},
      {{"Asset no longer pending"}, Kind::skipped, "Asset no longer pending"},
      {{"Asset is locked"}, Kind::skipped, "Asset is locked"},
      {{"Failed to fetch image from the photo library"}, Kind::skipped, "Failed to fetch image from the photo library"},
      {{"Asset not found in the library"}, Kind::skipped, "Asset not found in the library"},
      {{"Ollama returned HTTP 500", "llama runner process has terminated"}, Kind::failed, "Ollama returned HTTP 500"},
      {{"Image decode failed"}, Kind::failed, "Image decode failed"},
  };
  for (const auto& c : cases) {
    const GpuJobOutcome o = caption_error_outcome(chain(c.chain));
    EXPECT_EQ(o.kind, c.kind) << c.chain.front();
    // Compares the whole text, so a cause that slipped into the reason would show: the HTTP 500
    // row expects no word of the runner that terminated.
    EXPECT_EQ(o.reason, c.reason);
  }
}

// Unlike for captions, a refused connection deep in the chain counts here: the first row holds it
// two levels below the outermost message and is still skipped.
TEST(TriageErrorOutcome, AnUnreachableServerIsSkippedWithoutTheIndexAndTheReasonKeepsTheChain) {
  struct Case {
    std::vector<std::string> chain;
    Kind kind;
    bool reindex;
  } cases[] = {
      {{"Ollama generate_structured failed", "Failed to send request to Ollama", "Connection refused"}, Kind::skipped, false},
      {{"Ollama generate_structured failed", "error trying to connect: connection reset"}, Kind::skipped, false},
      {{"Failed to parse frontmatter", "bad YAML"}, Kind::failed, true},
      {{"Ollama generate_structured failed", "HTTP 500"}, Kind::failed, true},
  };
  for (const auto& c : cases) {
    const Error e = chain(c.chain);
    const TriageErrorOutcome o = triage_error_outcome(e);
    EXPECT_EQ(o.outcome.kind, c.kind) << c.chain.front();
    EXPECT_EQ(o.reindex, c.reindex) << c.chain.front();
    // Compared with the error's own to_string() rather than a literal, so the test does not depend
    // on how the messages are joined.
    EXPECT_EQ(o.outcome.reason, e.to_string());
  }
}

// Published status and job outcome are separate decisions and may differ. A locked asset publishes
// "failed" while its job is skipped, and empty audio publishes "done" while its job counts as
// failed.
TEST(SpeechErrorOutcome, StatusMappingAndOutcome) {
  struct Case {
    std::string debug;
    std::string status, audio, detail;
    Kind kind;
  } cases[] = {
      {"Preempted", "pending", "pending", "preempted", Kind::skipped},
      {"Stalled(\"model not loaded\")", "pending", "pending", "stalled", Kind::skipped},
      {"NotApplicable(\"empty audio\")", "done", "not_applicable", "not_applicable", Kind::failed},
      {"Failed(\"Asset no longer pending\")", "failed", "failed", "failed", Kind::skipped},
      {"Failed(\"Asset is locked\")", "failed", "failed", "failed", Kind::skipped},
      {"Timeout", "failed", "failed", "failed", Kind::failed},
      {"Failed(\"disk full\")", "failed", "failed", "failed", Kind::failed},
  };
  for (const auto& c : cases) {
    const SpeechErrorStatus s = speech_error_status(c.debug);
    EXPECT_EQ(s.status, c.status) << c.debug;
    EXPECT_EQ(s.audio_status, c.audio) << c.debug;
    EXPECT_EQ(s.detail, c.detail) << c.debug;
    const GpuJobOutcome o = speech_error_outcome(c.debug);
    EXPECT_EQ(o.kind, c.kind) << c.debug;
    EXPECT_EQ(o.reason, c.debug);
  }
}

}  // namespace
}  // namespace tavrin::workers
