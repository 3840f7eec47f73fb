/*
 * Runs dispatch_whisper_job to its end on the fixture's runtime, with the model check and the
 * speech worker replaced by functions the test sets, so neither a model nor an engine is needed.
 * The model counts as ready unless a test says otherwise. A test writes a note, scripts the
 * worker's answer, dispatches the note, and then compares the outcome, the events in their order
 * and the jobs the worker was handed.
 */
#include "workers/gpu_scheduler_loop/whisper_dispatch.h"

#include <gtest/gtest.h>

#include "services/registry_index/queries/item_reads.h"
#include "services/registry_index/store/item_writes.h"
#include "testing/log_lines.h"
#include "workers/gpu_scheduler_loop/gpu_loop_test_fixture.h"

namespace tavrin::workers {
namespace {

namespace fs = std::filesystem;
namespace speech = integrations::transcription;
using nlohmann::json;
using tavrin::testing::write_file;
using Kind = GpuJobOutcome::Kind;
using SpeechResult = Result<AssetStatusUpdate>;

class WhisperDispatchTest : public testing::GpuLoopFixture {
 protected:
  WhisperDispatchTest() {
    in_.steps.whisper_model_ready = [](std::string_view) { return Result<bool>(true); };
  }
  // Writes to the same file on each call. The voice folder in its path makes the error events say
  // voice_memo, and `keys` sets the front matter after the status line.
  fs::path memo(std::string_view keys = "audio_status: pending\nvoice_source: app_recorded\n") {
    const fs::path path = in_.registry_dir / "me" / "voice" / "2024" / "memo.md";
    write_file(path, "---\nstatus: pending\n" + std::string(keys) + "---\n\n# Voice Memo\n");
    return path;
  }
  // The worker: records the job it was given and answers `result`, running `also` first.
  void script(SpeechResult result, std::function<void(const SpeechJob&)> also = nullptr) {
    // The answer is captured by value, so a test has to call script again to change it.
    in_.steps.speech = [this, result, also](SpeechJob job) -> boost::asio::awaitable<SpeechResult> {
      jobs_.push_back(job);
      if (also) also(job);
      co_return result;
    };
  }
  GpuJobOutcome dispatch(const fs::path& note) {
    return utils::block_on(
        rt_, dispatch_whisper_job(note, SpeechEngineContext{}, in_.emit, in_.registry_index, in_.steps));
  }
  // Grows over all dispatches of a test; a job stopped before the worker adds nothing.
  std::vector<SpeechJob> jobs_;
};

TEST_F(WhisperDispatchTest, WorkerErrorsGiveTheirEventsAndOutcomes) {
  struct Case {
    Error error;
    std::string status, audio, detail;
    Kind kind;
  } cases[] = {
      {Error(ErrorKind::unavailable, "engine not ready"), "pending", "pending", "stalled", Kind::skipped},
      {Error(ErrorKind::cancelled, ""), "pending", "pending", "preempted", Kind::skipped},
      // Only the failure's kind counts, not words in its text.
      {Error("Asset is locked"), "failed", "failed", "failed", Kind::failed},
      {Error(ErrorKind::invalid_input, "empty audio"), "done", "not_applicable", "not_applicable",
       Kind::failed},
      {Error(ErrorKind::timed_out, ""), "failed", "failed", "failed", Kind::failed},
  };
  // One note serves all the cases, because the scripted worker changes nothing on disk.
  const fs::path note = memo();
  for (const auto& c : cases) {
    events_.clear();
    script(std::unexpected(c.error));
    const GpuJobOutcome outcome = dispatch(note);
    const std::string debug = speech::transcribe_failure_log_text(c.error);
    EXPECT_EQ(outcome.kind, c.kind) << debug;
    EXPECT_EQ(outcome.reason, debug);
    // No index is open here, so the refresh before the status adds no event of its own.
    ASSERT_EQ(event_names(), std::vector<std::string>{"asset-status-updated"}) << debug;
    // nlohmann keeps object keys sorted, so equal objects give the same text whatever order they
    // were written in.
    EXPECT_EQ(events()[0].second.dump(), json({{"audio_status", c.audio},
                                               {"detail", c.detail},
                                               {"file_path", note.string()},
                                               {"item_type", "voice_memo"},
                                               {"status", c.status},
                                               {"visual_status", nullptr}})
                                             .dump());
  }
  // The job handed to the worker came from the note.
  ASSERT_FALSE(jobs_.empty());
  // The first job stands for all, since the note was the same each time: voice_source gives
  // app_recorded, and without a media_type it is not a video.
  EXPECT_TRUE(jobs_[0].app_recorded);
  EXPECT_FALSE(jobs_[0].is_video);
  EXPECT_EQ(jobs_[0].path_text, note.string());
}

TEST_F(WhisperDispatchTest, AStalledRunWaitsBeforeItsNextTryAndAnyOtherEndClearsTheWait) {
  const fs::path note = memo();
  SpeechRetries retries;
  const auto run = [&] {
    return utils::block_on(rt_, dispatch_whisper_job(note, SpeechEngineContext{}, in_.emit,
                                                     in_.registry_index, in_.steps, &retries));
  };
  script(std::unexpected(Error(ErrorKind::unavailable, "cannot read it yet")));
  EXPECT_EQ(run().kind, Kind::skipped);
  // The first stall sets a wait of 10 s, so the note is not due when asked right after the run.
  EXPECT_FALSE(retries.due(note.native()));
  AssetStatusUpdate done;
  done.file_path = note.string();
  done.status = "done";
  script(done);
  EXPECT_EQ(run().kind, Kind::completed);
  // Due at once although the 10 s have hardly passed, so it was the completed run that cleared the
  // wait.
  EXPECT_TRUE(retries.due(note.native()));
}

TEST_F(WhisperDispatchTest, AVoiceMemoOutsideAVoiceFolderIsNamedVideoInTheErrorEvent) {
  // The two video answers have separate sources: the event looks at the path, which has no voice
  // folder, and is_video at media_type.
  const fs::path note = in_.registry_dir / "me" / "media" / "clip.md";
  write_file(note, "---\nstatus: pending\nmedia_type: video\naudio_status: pending\n---\n");
  script(std::unexpected(Error(ErrorKind::timed_out, "")));
  EXPECT_EQ(dispatch(note).reason, "Timeout");
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].second["item_type"], "video");
  EXPECT_TRUE(jobs_.at(0).is_video);
}

TEST_F(WhisperDispatchTest, JobsThatNeverReachTheWorker) {
  // The worker would succeed if reached, so the empty jobs_ at the end shows that no dispatch here
  // got that far.
  script(AssetStatusUpdate{});
  const fs::path note = memo();
  const fs::path broken = in_.registry_dir / "me" / "voice" / "broken.md";
  write_file(broken, "---\nstatus: [unclosed\n---\n");

  tavrin::testing::LogLines debug("tavrin::workers::gpu_scheduler_loop", log::Level::debug);
  const GpuJobOutcome gone = dispatch(in_.registry_dir / "me" / "voice" / "gone.md");
  EXPECT_EQ(gone.kind, Kind::skipped);
  EXPECT_EQ(gone.reason, "asset no longer on disk");

  const GpuJobOutcome parse = dispatch(broken);
  EXPECT_EQ(parse.kind, Kind::failed);
  EXPECT_TRUE(parse.reason.starts_with("parse: ")) << parse.reason;

  // No fetch function is set yet, so a missing model just skips the job, without an event.
  in_.steps.whisper_model_ready = [](std::string_view) { return Result<bool>(false); };
  const GpuJobOutcome not_ready = dispatch(note);
  EXPECT_EQ(not_ready.kind, Kind::skipped);
  EXPECT_EQ(not_ready.reason, "whisper model not downloaded yet");

  // A fetch that is under way is waited for quietly; one that failed is named for the note.
  std::vector<std::string> fetched;
  speech::WhisperModelFetchState fetch{true, std::nullopt};
  // Captures by reference, so assigning `fetch` below changes what the next dispatch is told.
  in_.steps.fetch_whisper_model = [&](const std::string& variant) {
    fetched.push_back(variant);
    return fetch;
  };
  EXPECT_EQ(dispatch(note).reason, "whisper model not downloaded yet");
  EXPECT_TRUE(events().empty());
  fetch = {false, "Failed to download model base: refused"};
  EXPECT_EQ(dispatch(note).kind, Kind::skipped);
  ASSERT_EQ(event_names(), std::vector<std::string>{"asset-status-updated"});
  EXPECT_EQ(events()[0].second, (json{{"audio_status", "pending"},
                                      {"detail", "model_unavailable"},
                                      {"error", "Failed to download model base: refused"},
                                      {"file_path", note.string()},
                                      {"item_type", "voice_memo"},
                                      {"status", "pending"},
                                      {"visual_status", nullptr}}));
  // Both dispatches asked for the model; a fetch already under way does not stop the next job from
  // asking again.
  EXPECT_EQ(fetched.size(), 2u);
  in_.steps.fetch_whisper_model = nullptr;
  // Drops the failed fetch's event, so the empty check at the end covers the last dispatch alone.
  events_.clear();

  in_.steps.whisper_model_ready = [](std::string_view) -> Result<bool> { return fail("bad metadata"); };
  EXPECT_EQ(dispatch(note).reason, "model readiness check failed: bad metadata");

  EXPECT_TRUE(jobs_.empty());
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(debug.has("Whisper dispatch: " + (in_.registry_dir / "me" / "voice" / "gone.md").string() +
                        " is already gone — transcribed and cleaned up, or deleted since it was queued"));
}

TEST_F(WhisperDispatchTest, AnEphemeralNoteTheWorkerDeletedLeavesTheIndex) {
  const fs::path note = memo();
  auto index = open_index();
  // The row has to exist first, or the count of 0 after the run would prove nothing.
  ASSERT_TRUE(services::registry_upsert_item(*index, note));
  ASSERT_EQ(services::registry_item_count(*index).value_or(-1), 1);
  AssetStatusUpdate done;
  done.file_path = note.string();
  done.status = "done";
  done.item_type = "voice_memo";
  // Deletes the note before answering, so the dispatch finds the file missing after a successful
  // run.
  script(done, [](const SpeechJob& job) { fs::remove(job.note_path); });

  const GpuJobOutcome outcome = dispatch(note);
  EXPECT_EQ(outcome.kind, Kind::completed);
  EXPECT_EQ(services::registry_item_count(*index).value_or(-1), 0);
  // Removing the row publishes timeline-updated, and the status follows it.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"timeline-updated", "asset-status-updated"}));
  EXPECT_EQ(events()[0].second, json::object());
  EXPECT_EQ(events()[1].second["status"], "done");
}

TEST_F(WhisperDispatchTest, WithoutAnOpenIndexTheDeletedNoteOnlyGetsItsStatus) {
  const fs::path note = memo();
  AssetStatusUpdate done;
  done.file_path = note.string();
  done.status = "done";
  script(done, [](const SpeechJob& job) { fs::remove(job.note_path); });
  // With no index open, drop_index_row returns before its event, and the job still completes.
  EXPECT_EQ(dispatch(note).kind, Kind::completed);
  EXPECT_EQ(event_names(), std::vector<std::string>{"asset-status-updated"});
}

}  // namespace
}  // namespace tavrin::workers
