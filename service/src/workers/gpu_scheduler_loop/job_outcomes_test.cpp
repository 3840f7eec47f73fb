/*
 * Checks, with tables of errors and expected results, how the errors of caption, triage and speech
 * jobs become outcomes. Each test builds or takes an error of a given kind, passes it to the
 * function under test and compares the kind, the reason and the extra flags or statuses. A new
 * error kind with special handling needs a row here, because otherwise it is covered by the failed
 * default alone.
 */
#include "workers/gpu_scheduler_loop/job_outcomes.h"

#include <gtest/gtest.h>

namespace tavrin::workers {
namespace {

using Kind = GpuJobOutcome::Kind;

// Builds an error as it looks after passing up through several callers: the last message is the
// original cause and the others are added from the inside out, so the first ends up outermost. For
// example, {"Failed to write note", "index is locked"} starts as "index is locked" and then gets
// "Failed to write note" as context. The list must not be empty, since back() and rbegin() + 1
// need an element.
Error kind_chain(ErrorKind kind, std::vector<std::string> messages) {
  Error e(kind, messages.back());
  for (auto it = messages.rbegin() + 1; it != messages.rend(); ++it) e.context(*it);
  return e;
}

// The decision follows the kind; the words of the message no longer matter, so a message that
// merely mentions "locked" or "not found" fails like any other.
TEST(CaptionErrorOutcome, TheKindDecidesAndTheReasonIsTheOutermostMessage) {
  struct Case {
    ErrorKind error_kind;
    std::vector<std::string> chain;
    Kind kind;
    // True in the server_error row alone; it tells an engine failure from a plain one, as both
    // have Kind::failed.
    bool engine_fault;
  } cases[] = {
      {ErrorKind::unavailable, {"SwiftLM API error (HTTP 503): busy"}, Kind::skipped, false},
      {ErrorKind::unavailable,
       {"Failed to POST to SwiftLM /v1/chat/completions", "Connection refused"},
       Kind::skipped,
       false},
      {ErrorKind::unavailable, {"ollama not available — will retry automatically"}, Kind::skipped, false},
      {ErrorKind::unavailable,
       {"Vision model 'llava' still downloading — will retry automatically"},
       Kind::skipped,
       false},
      {ErrorKind::unavailable, {"Failed to fetch image: no fixture entry"}, Kind::skipped, false},
      {ErrorKind::superseded, {"Asset no longer pending"}, Kind::skipped, false},
      {ErrorKind::busy, {"Asset is locked"}, Kind::skipped, false},
      // An unreachable Ollama puts the note back to pending, but the job itself failed.
      {ErrorKind::refused, {"Failed to send request to Ollama", "Connection refused"}, Kind::failed, false},
      {ErrorKind::server_error,
       {"Ollama API error (HTTP 500): llama runner process has terminated"},
       Kind::failed,
       true},
      {ErrorKind::other, {"Ollama API error (HTTP 404): model 'x' not found"}, Kind::failed, false},
      {ErrorKind::other, {"Failed to write note", "index is locked"}, Kind::failed, false},
      {ErrorKind::not_found, {"No such file or directory (os error 2)"}, Kind::failed, false},
  };
  for (const auto& c : cases) {
    const GpuJobOutcome o = caption_error_outcome(kind_chain(c.error_kind, c.chain));
    EXPECT_EQ(o.kind, c.kind) << c.chain.front();
    EXPECT_EQ(o.engine_fault, c.engine_fault) << c.chain.front();
    // For a chain of two messages the inner cause, such as "Connection refused", must not appear
    // in the reason.
    EXPECT_EQ(o.reason, c.chain.front());
  }
}

// Refused, dropped and timed_out all count as an exchange that never completed. A server_error
// means the server did answer, so the job fails and the index is updated.
TEST(TriageErrorOutcome, AnExchangeThatNeverCompletedIsSkippedWithoutTheIndex) {
  struct Case {
    ErrorKind error_kind;
    Kind kind;
    bool reindex;
  } cases[] = {
      {ErrorKind::refused, Kind::skipped, false},   {ErrorKind::dropped, Kind::skipped, false},
      {ErrorKind::timed_out, Kind::skipped, false}, {ErrorKind::server_error, Kind::failed, true},
      {ErrorKind::other, Kind::failed, true},
  };
  for (const auto& c : cases) {
    // Three messages deep, so a reason cut down to its outermost message would not match
    // to_string().
    const Error e = kind_chain(c.error_kind, {"Ollama generate_structured failed",
                                              "Failed to send request to Ollama", "connection trouble"});
    const TriageErrorOutcome o = triage_error_outcome(e);
    EXPECT_EQ(o.outcome.kind, c.kind) << error_kind_name(c.error_kind);
    EXPECT_EQ(o.reindex, c.reindex) << error_kind_name(c.error_kind);
    EXPECT_EQ(o.outcome.reason, e.to_string());
  }
}

// Runs both speech functions on the same error, because the published status and the outcome are
// decided separately. The invalid_input row shows that they can differ: the status is "done" while
// the outcome is failed.
TEST(SpeechErrorOutcome, StatusAndOutcomeFollowTheFailureKind) {
  struct Case {
    Error failure;
    std::string status, audio, detail;
    Kind kind;
  } cases[] = {
      {Error(ErrorKind::cancelled, ""), "pending", "pending", "preempted", Kind::skipped},
      {Error(ErrorKind::unavailable, "model not loaded"), "pending", "pending", "stalled", Kind::skipped},
      {Error(ErrorKind::invalid_input, "empty audio"), "done", "not_applicable", "not_applicable",
       Kind::failed},
      {Error(ErrorKind::timed_out, ""), "failed", "failed", "failed", Kind::failed},
      {Error("disk full"), "failed", "failed", "failed", Kind::failed},
      // A kind no transcription failure has counts as failed.
      {Error(ErrorKind::busy, "Asset is locked"), "failed", "failed", "failed", Kind::failed},
      // A failure whose text names another kind is still a failure.
      {Error("Stalled(\"Preempted\") NotApplicable"), "failed", "failed", "failed", Kind::failed},
  };
  for (const auto& c : cases) {
    const std::string debug = integrations::transcription::transcribe_failure_log_text(c.failure);
    const SpeechErrorStatus s = speech_error_status(c.failure);
    EXPECT_EQ(s.status, c.status) << debug;
    EXPECT_EQ(s.audio_status, c.audio) << debug;
    EXPECT_EQ(s.detail, c.detail) << debug;
    const GpuJobOutcome o = speech_error_outcome(c.failure);
    EXPECT_EQ(o.kind, c.kind) << debug;
    EXPECT_EQ(o.reason, debug);
  }
}

}  // namespace
}  // namespace tavrin::workers
