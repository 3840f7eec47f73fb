/*
 * Tests the dispatch loop with its caption, triage and speech steps replaced by small coroutines
 * that return or throw what a test needs. Some tests hand an item straight to run_gpu_job and look
 * at the outcome; others go through the queue, so that the breaker, counters and events are
 * exercised too. The service's shared state is a plain struct that the loop reaches through hooks,
 * and it has to outlive the work that uses them.
 */
#include "workers/gpu_scheduler_loop/dispatch_loop.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <gtest/gtest.h>

#include <future>

#include "integrations/ollama/client.h"
#include "integrations/ollama/ollama_test_fake.h"
#include "workers/gpu_scheduler_loop/gpu_loop_test_fixture.h"
#include "workers/gpu_scheduler_loop/scanners.h"
#include "workers/triage_processor/triage_asset.h"

namespace tavrin::workers {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Kind = GpuJobOutcome::Kind;

// Builds an error with two layers, so a test can tell the outermost message from the whole chain:
// chained("x") reads "x" or "x: cause underneath".
std::unexpected<Error> chained(const std::string& outer, ErrorKind kind = ErrorKind::other) {
  Error e(kind, "cause underneath");
  e.context(outer);
  return std::unexpected(std::move(e));
}

// The service's shared state as far as the loop writes it.
struct FakeServiceState {
  utils::AsyncShared<std::vector<GpuCompletion>> recent;
  std::atomic<std::uint64_t> success{0}, skipped{0}, failed{0};
  std::atomic<bool> circuit_open{false};
  utils::AsyncShared<std::optional<std::string>> circuit_reason;
  std::atomic<std::uint64_t> heartbeat{0};
  SpeechEngineSlot engine;
  std::atomic<int> ollama_starts{0};

  // The hooks point into this object. Even the shared sink holds only references, so owning the
  // sink does not keep the state alive.
  GpuServiceHooks hooks() {
    GpuServiceHooks h;
    h.heartbeat_secs = &heartbeat;
    h.speech_engine = &engine;
    h.vlm_circuit_open = &circuit_open;
    h.completions = std::make_shared<GpuCompletionSink>(
        GpuCompletionSink{recent, success, skipped, failed, circuit_open, circuit_reason});
    // Counts the request and returns at once; no server is started.
    h.ensure_ollama = [this]() -> boost::asio::awaitable<void> {
      ++ollama_starts;
      co_return;
    };
    return h;
  }
};

class DispatchLoopTest : public testing::GpuLoopFixture {
 protected:
  // Runs after state_ has been constructed, so the pointers it stores refer to live members.
  DispatchLoopTest() { in_.service = state_.hooks(); }

  // Returns once the item is in the queue, so successive calls enqueue in the order they are
  // written.
  void enqueue(const fs::path& path, GpuWorkType type, GpuPriority priority = GpuPriority::low,
               std::string model = "m") {
    utils::block_on(
        rt_, gpu_scheduler_enqueue(*in_.scheduler, path, type, priority, std::move(model), std::nullopt));
  }
  // Runs the taken item through run_gpu_job.
  GpuJobOutcome run(const GpuWorkItem& item) {
    // A new carry for each run. This path goes round the queue and the completion step, so it
    // leaves no record, counter or event; the client is null unless the test has set ollama_.
    GpuLoopCarry carry;
    carry.ollama = ollama_;
    return utils::block_on(rt_, run_gpu_job(item, in_, carry));
  }
  // Dispatches `n` queued jobs through the loop's own step.
  void dispatch(int n) {
    // The lambda's captures live in a temporary closure, which lasts to the end of this statement.
    // That is enough only because block_on waits for the coroutine.
    utils::block_on(rt_, [this, n]() -> boost::asio::awaitable<void> {
      // At least `n` jobs must be queued beforehand: with an empty queue the step waits for more
      // work and the test would hang.
      for (int i = 0; i < n; ++i) co_await dispatch_next_gpu_job(in_, carry_);
    }());
  }

  FakeServiceState state_;
  // Shared by all dispatch() calls of a test, so the count of fatal failures builds up from job to
  // job.
  GpuLoopCarry carry_;
  std::shared_ptr<integrations::ollama::OllamaClient> ollama_;
};

TEST_F(DispatchLoopTest, CaptionAndTriageOutcomes) {
  // With triage off each triage run would be skipped before it reached the step, hiding the error
  // mapping.
  configure([](models::AppConfig& c) { c.triage_enabled = true; });
  const fs::path note = in_.registry_dir / "photo.md";
  std::string caption_error, triage_error;
  ErrorKind error_kind = ErrorKind::other;
  // Both steps capture the error text and kind by reference and read them when called, so one pair
  // serves all rows.
  in_.steps.caption = [&](fs::path, std::string, integrations::VlmClient,
                          WorkerEventFn) -> boost::asio::awaitable<Result<CaptionStatusUpdate>> {
    co_return chained(caption_error, error_kind);
  };
  in_.steps.triage = [&](TriageJob) -> boost::asio::awaitable<Result<>> {
    co_return chained(triage_error, error_kind);
  };
  // The same error kind can lead to different outcomes: `unavailable` skips a caption but fails a
  // triage, and `refused` does the reverse. The upper-case row ends like the first one, since they
  // share a kind and differ only in wording.
  struct Case {
    std::string error;
    ErrorKind kind;
    Kind caption, triage;
  } cases[] = {
      {"SwiftLM API error: overloaded", ErrorKind::unavailable, Kind::skipped, Kind::failed},
      {"Failed to send request to Ollama", ErrorKind::refused, Kind::failed, Kind::skipped},
      {"OLLAMA NOT AVAILABLE — will retry automatically", ErrorKind::unavailable, Kind::skipped,
       Kind::failed},
      // The words alone decide nothing.
      {"Asset is locked", ErrorKind::other, Kind::failed, Kind::failed},
  };
  for (const auto& c : cases) {
    caption_error = triage_error = c.error;
    error_kind = c.kind;
    const GpuJobOutcome caption = run({std::nullopt, "llava", note, {}, 0, GpuWorkType::vlm});
    EXPECT_EQ(caption.kind, c.caption) << c.error;
    EXPECT_EQ(caption.reason, c.error);  // the outermost message alone
    const GpuJobOutcome triage = run({std::nullopt, "qwen", note, {}, 0, GpuWorkType::triage});
    EXPECT_EQ(triage.kind, c.triage) << c.error;
    EXPECT_EQ(triage.reason, c.error + ": cause underneath");  // the whole chain
  }
}

// The triage step is not replaced here, so a job that got past the setting would use the real one
// against the fake server.
TEST_F(DispatchLoopTest, TriageSwitchedOffIsSkippedWithoutAModelCall) {
  integrations::ollama::FakeOllamaServer server;
  ollama_ = integrations::ollama::ollama_client_new(server.base_url());
  const fs::path note = in_.registry_dir / "memo.md";
  tavrin::testing::write_file(note, "---\nstatus: done\ntranscription: call the plumber\n---\n");
  const GpuJobOutcome outcome = run({std::nullopt, "qwen", note, {}, 0, GpuWorkType::triage});
  EXPECT_EQ(outcome.kind, Kind::skipped);
  EXPECT_EQ(outcome.reason, "triage disabled in config");
  EXPECT_EQ(server.count("/api/generate"), 0u);
  // The note must be unchanged to the byte, so that a skipped job leaves no trace in it.
  EXPECT_EQ(tavrin::testing::read_file(note), "---\nstatus: done\ntranscription: call the plumber\n---\n");
}

TEST_F(DispatchLoopTest, TheSpeechBusyFlagIsClearedOnEveryWayOut) {
  const fs::path note = in_.registry_dir / "voice" / "memo.md";
  tavrin::testing::write_file(note, "---\nstatus: pending\naudio_status: pending\n---\n");
  // Reports the model as present, so the job gets as far as the replaced speech step.
  in_.steps.whisper_model_ready = [](std::string_view) { return Result<bool>(true); };
  // Records the flag from inside the job. Without it the test would also pass if the flag were
  // never set.
  bool seen_busy = false;
  in_.steps.speech = [&](SpeechJob) -> boost::asio::awaitable<Result<AssetStatusUpdate>> {
    seen_busy = in_.speech_busy->load();
    throw std::runtime_error("worker blew up");
    // Never reached, but the co_return makes the lambda a coroutine, so the exception is raised
    // when the job is awaited and not when the step is called.
    co_return AssetStatusUpdate{};
  };
  // The exception passes through run_gpu_job to the caller, and the guard clears the flag on the
  // way.
  EXPECT_THROW(run({std::nullopt, "whisper-base", note, {}, 0, GpuWorkType::whisper}), std::runtime_error);
  EXPECT_TRUE(seen_busy);
  EXPECT_FALSE(in_.speech_busy->load());

  in_.steps.speech = [&](SpeechJob) -> boost::asio::awaitable<Result<AssetStatusUpdate>> {
    // The ordinary way out: an error value instead of an exception, here with an empty message.
    co_return fail(ErrorKind::timed_out, "");
  };
  EXPECT_EQ(run({std::nullopt, "whisper-base", note, {}, 0, GpuWorkType::whisper}).kind, Kind::failed);
  EXPECT_FALSE(in_.speech_busy->load());
}

TEST_F(DispatchLoopTest, FiveFatalCaptionFailuresTripTheBreakerAndTheScannerStopsProbing) {
  // Photo captions are switched on so that the scanner's zero at the end comes from the open
  // breaker and not from a disabled feature. The optional must be filled before its member is set.
  configure([](models::AppConfig& c) {
    c.features = models::AppFeatures{};
    c.features->caption_photos = true;
  });
  int caption_calls = 0;
  in_.steps.caption = [&](fs::path, std::string, integrations::VlmClient,
                          WorkerEventFn) -> boost::asio::awaitable<Result<CaptionStatusUpdate>> {
    ++caption_calls;
    // A server error with this text is treated as an engine fault, which is what the breaker
    // counts.
    co_return fail(ErrorKind::server_error,
                   "Ollama API error (HTTP 500): llama runner process has terminated");
  };
  for (int i = 0; i < 5; ++i) enqueue(in_.registry_dir / ("p" + std::to_string(i) + ".md"), GpuWorkType::vlm);
  // All five jobs use the same carry_, so the count reaches the threshold of 5 on the last one.
  dispatch(5);
  EXPECT_EQ(caption_calls, 5);
  EXPECT_TRUE(state_.circuit_open.load());
  EXPECT_EQ(state_.failed.load(), 5u);
  EXPECT_NE(state_.heartbeat.load(), 0u);
  auto names = event_names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "vlm-circuit-tripped"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "gpu-scheduler-completed"), 5);

  // The caption scanner neither probes the backend nor queues.
  int port_lookups = 0;
  // Installed after the dispatches, so it counts only lookups made by the scanner.
  in_.steps.ollama_port = [&] {
    ++port_lookups;
    return std::optional<std::uint16_t>(1);
  };
  // Zero queued items alone could also mean that no note needed a caption; the lookup count below
  // shows that the scanner stopped before asking for the backend.
  EXPECT_EQ(utils::block_on(rt_, vlm_scan_pass(in_)), 0u);
  EXPECT_EQ(port_lookups, 0);
  EXPECT_EQ(utils::block_on(rt_, gpu_scheduler_status_counts(*in_.scheduler)).queue_length, 0u);
}

// The first job is held inside its step while two more are queued, which fixes the order of events
// without sleeping.
TEST_F(DispatchLoopTest, ARunningJobIsNotInterruptedAndAnImmediateItemGoesNext) {
  std::promise<void> first_running;
  utils::AsyncNotify release;
  std::vector<std::string> order;
  in_.steps.caption = [&](fs::path note, std::string, integrations::VlmClient,
                          WorkerEventFn) -> boost::asio::awaitable<Result<CaptionStatusUpdate>> {
    order.push_back(note.filename().string());
    // Only the first job waits for the release; the later ones return at once.
    if (order.size() == 1) {
      first_running.set_value();
      co_await release.notified();
    }
    // A busy error makes the outcome skipped, so none of the three jobs adds to the breaker count.
    co_return fail(ErrorKind::busy, "Asset is locked");
  };
  std::promise<void> three_done;
  std::atomic<int> done{0};
  // Must be set before the loop is spawned, because the loop takes its own copy of in_.
  in_.emit = [&](std::string_view name, const json&) {
    if (name == "gpu-scheduler-completed" && ++done == 3) three_done.set_value();
  };
  boost::asio::co_spawn(rt_.io(), run_gpu_dispatch_loop(in_), boost::asio::detached);
  enqueue(in_.registry_dir / "a.md", GpuWorkType::vlm);
  // Waits until "a.md" is really running. Otherwise the immediate item could be queued first and
  // taken ahead of it.
  first_running.get_future().get();
  enqueue(in_.registry_dir / "b.md", GpuWorkType::vlm, GpuPriority::high, "other");
  enqueue(in_.registry_dir / "c.md", GpuWorkType::vlm, GpuPriority::immediate, "other");
  release.notify_one();
  // The third completion event means that all three steps have returned, so `order` is no longer
  // being written when it is read.
  three_done.get_future().get();
  // "c.md" was queued after "b.md" but goes first, because immediate comes before high; neither
  // one interrupted "a.md".
  EXPECT_EQ(order, (std::vector<std::string>{"a.md", "c.md", "b.md"}));
  EXPECT_EQ(state_.skipped.load(), 3u);
}

}  // namespace
}  // namespace tavrin::workers
