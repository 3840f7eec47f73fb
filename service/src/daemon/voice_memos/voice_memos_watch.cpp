/*
 * Follows a recording in progress and turns its new seconds into text, poll by poll. A start
 * claims the slot through two flags, resets the shared watcher record, readies the engine and
 * hands the claim to a detached task. Each poll of that task looks for the recording, measures a
 * snapshot of it, publishes the progress and, when a chunk was cut, transcribes it and adds the
 * text to the record. `watching` says that a watch is wanted, `task_running` that the record is in
 * use; the second outlives the first until the finish is done.
 */
#include "daemon/voice_memos/voice_memos_watch.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

#include "base/log.h"
#include "daemon/state.h"
#include "integrations/transcription/whisper.h"
#include "integrations/transcription/whisper_model_files.h"
#include "integrations/transcription/wirrel_transcribe.h"
#include "integrations/voice_memos/live_recording_files.h"
#include "platform/scratch_dir.h"
#include "services/config_service.h"
#include "services/transcription_workflow/voice_memo_names.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/async/blocking_bridge.h"
#include "utils/ffmpeg.h"

namespace tavrin::daemon::voice_memos {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace speech = integrations::transcription;
namespace vm = integrations::voice_memos;
using nlohmann::json;

namespace {

constexpr std::string_view kLog = "tavrin::daemon::voice_memos";
constexpr std::chrono::seconds kPollInterval{2};
// Counts misses in a row; a poll that finds a recording sets the count back to 0. The sixth miss
// ends the loop without another sleep, so five waits of 2 s, 10 s in all, lie between the first
// miss and the last.
constexpr int kPollsWithoutRecording = 6;

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration wait) {
  // Waits on the coroutine's own executor, so the thread stays free for other tasks meanwhile.
  asio::steady_timer timer(co_await asio::this_coro::executor, wait);
  co_await timer.async_wait(asio::use_awaitable);
}

// Without an emitter the event is dropped silently.
void emit(const DaemonState& state, std::string_view name, json payload) {
  if (state.emitter) state.emitter->emit(name, std::move(payload));
}

// The shared engine, built from the configured model and stored when the slot is still empty.
asio::awaitable<speech::TranscriptionEngine> shared_engine(DaemonState& state) {
  {
    // The usual case needs just the read lock. The caller gets a copy of the engine, so it holds
    // nothing of the slot once the lock is gone.
    auto slot = co_await state.transcription_service.read();
    if (slot->has_value() && **slot) co_return ***slot;
  }
  auto config = utils::run_blocking([] { return services::load_app_config(); });
  const models::AppConfig chosen = config ? *config : models::AppConfig{};
  std::string model_path;
  if (auto path = speech::whisper_model_file_path(chosen.whisper_model))
    model_path = text::utf8_lossy(path->string());
  auto engine = std::make_shared<speech::TranscriptionEngine>(
      speech::transcription_engine_new(chosen.whisper_model, std::move(model_path)));
  {
    auto slot = co_await state.transcription_service.write();
    // Looked at again because the lock was released while the engine was built, and another caller
    // may have filled the slot since. That engine then stays in the slot, and this call returns
    // its own.
    if (!slot->has_value() || !**slot) *slot = engine;
  }
  co_return *engine;
}

// What one poll found out, copied out of the watcher so that its lock can be released before the
// slow transcription. An empty `chunk` means there is nothing to transcribe in this poll.
struct PollMeasure {
  std::optional<fs::path> snapshot;
  double transcribed = 0;
  double duration = 0;
  std::optional<vm::LiveChunk> chunk;
};

// Steps of one poll that need the watcher: snapshot, duration, the chunk's cut. Blocking.
PollMeasure measure(vm::LiveWatcher& w, const fs::path& work_dir, const fs::path& recording) {
  PollMeasure m;
  if (auto snap = vm::snapshot_active_recording(work_dir, recording)) {
    m.snapshot = *snap;
  } else {
    TV_WARN(kLog, "Failed to snapshot active file: {}", snap.error().outermost());
    // Without a snapshot there is nothing to measure or cut, but the progress so far is still
    // reported, with a duration of 0.
    m.transcribed = w.last_offset;
    return m;
  }
  std::optional<double> duration;
  if (auto probed = vm::probe_snapshot_duration(w, *m.snapshot)) {
    duration = *probed;
  } else {
    TV_WARN(kLog, "ffmpeg duration failed: {}; trying size estimate", probed.error().outermost());
    // The fallback looks at the recording itself, not at the snapshot.
    duration = vm::estimate_duration_from_size(recording);
  }
  // With neither a probe nor an estimate the event shows 0, and the test of `duration` below keeps
  // a chunk from being cut on a made-up length.
  m.duration = duration.value_or(0);
  m.transcribed = w.last_offset;
  if (duration && vm::has_new_chunk_available(w, *duration)) {
    if (auto chunk = vm::extract_chunk(w, work_dir, *m.snapshot, *duration))
      m.chunk = std::move(*chunk);
    else
      TV_WARN(kLog, "Failed to extract chunk from snapshot: {}", chunk.error().outermost());
  }
  return m;
}

void remove_quietly(const fs::path& path) {
  // The error code overload does not throw on a filesystem error, so a failed cleanup cannot end
  // the watch.
  std::error_code ec;
  fs::remove(path, ec);
}

json path_or_null(const std::optional<fs::path>& path) {
  return path ? json(text::utf8_lossy(path->string())) : json(nullptr);
}

}  // namespace

asio::awaitable<Result<>> start_voice_memos_watch(std::shared_ptr<DaemonState> state) {
  VoiceMemosWatch& slot = *state->voice_memos_watch;
  if (!utils::run_blocking([] { return services::voice_memos_feature_enabled(); }))
    co_return fail("Apple Voice Memos capture is disabled for this vault — refusing to watch");
  // The exchange sets the flag and reads its old value in one step, so of two starts at the same
  // moment just one gets past this line.
  if (slot.watching.exchange(true)) co_return fail("Already watching Voice Memos");
  // A stopped watch may still be finishing with the record: it counts as running until it ends.
  if (slot.task_running.exchange(true)) {
    slot.watching.store(false);
    co_return fail("Already watching Voice Memos");
  }
  // Until the task runs, a start that fails or is abandoned midway gives the claim back.
  struct Unclaim {
    // Runs on early returns and exceptions alike, and gives back both flags that were taken above.
    VoiceMemosWatch& slot;
    bool armed = true;
    ~Unclaim() {
      if (!armed) return;
      slot.watching.store(false);
      slot.task_running.store(false);
    }
  } unclaim{slot};
  {
    // The record is reused from watch to watch, so it is reset before the new task reads its
    // transcript, offset and stop request.
    auto w = co_await slot.watcher.write();
    vm::reset_live_watcher(*w);
    if (auto ffmpeg = utils::run_blocking([] { return utils::ffmpeg_binary_path(); })) {
      TV_INFO(kLog, "Voice Memos watcher: using ffmpeg at {}", *ffmpeg);
      vm::set_ffmpeg_path(*w, *ffmpeg);
    } else {
      TV_WARN(kLog, "Voice Memos watcher: bundled ffmpeg unavailable, will fall back to system");
    }
  }
  auto engine_task = shared_engine(*state);
  speech::TranscriptionEngine engine = co_await std::move(engine_task);
  auto ready_task = speech::whisper_ensure_engine_ready(engine);
  // Awaited before the task is spawned, so that a failure here can still reach the caller as the
  // reply.
  if (auto ready = co_await std::move(ready_task); !ready) {
    co_return fail(ready.error().kind(),
                   fmt::format("Failed to initialize transcription service: {}", ready.error().outermost()));
  }
  auto executor = co_await asio::this_coro::executor;
  // From here the claim belongs to the task. Left armed, the guard would clear both flags as this
  // returns, and the task would end at its next look at `watching`.
  unclaim.armed = false;
  // The task's frame holds its own shared pointer to the state, which keeps the slot alive for as
  // long as it runs.
  asio::co_spawn(executor, run_voice_memos_watch(state, std::move(engine)), asio::detached);
  co_return Result<>{};
}

// Only signals the task and does not wait for it. `task_running` is left set, so a new start is
// refused until the finish has released the record.
asio::awaitable<void> stop_voice_memos_watch(DaemonState& state) {
  VoiceMemosWatch& slot = *state.voice_memos_watch;
  {
    auto w = co_await slot.watcher.write();
    vm::request_stop(*w);
  }
  slot.watching.store(false);
}

asio::awaitable<void> run_voice_memos_watch(std::shared_ptr<DaemonState> state,
                                            speech::TranscriptionEngine engine) {
  // The watcher's lock is taken in short scopes and not held over a transcription or a sleep, so a
  // stop can be recorded meanwhile; it takes effect at the top of the next round.
  VoiceMemosWatch& slot = *state->voice_memos_watch;
  // A task that ends before its finish (an exception) still lets a new start claim the record;
  // the finish itself releases it just before its last event.
  struct ReleaseClaim {
    VoiceMemosWatch& slot;
    bool armed = true;
    ~ReleaseClaim() {
      if (armed) slot.task_running.store(false);
    }
  } release{slot};
  std::optional<platform::ScratchDir> work;
  if (auto made = platform::ScratchDir::create("quobel-voice-memos"))
    work.emplace(std::move(*made));
  else
    TV_WARN(kLog, "Voice Memos watcher: no private working folder: {}", made.error().to_string());
  const fs::path work_dir = work ? work->path() : fs::path();

  int polls_without_recording = 0;
  while (true) {
    {
      auto w = co_await slot.watcher.write();
      if (vm::is_stop_requested(*w)) {
        TV_INFO(kLog, "Voice Memos watching stopped by request");
        // Leaving the scope releases the write lock, which the finish needs free for its own read.
        break;
      }
    }
    if (!slot.watching.load()) {
      TV_INFO(kLog, "Voice Memos watching cancelled via flag");
      break;
    }
    std::optional<fs::path> recording;
    {
      auto w = co_await slot.watcher.write();
      recording = utils::run_blocking([&] { return vm::find_active_voice_memo_recording(*w); });
    }
    if (!recording) {
      ++polls_without_recording;
      emit(*state, "voice-memos-status", json{{"file_path", nullptr}, {"is_recording", false}});
      if (polls_without_recording >= kPollsWithoutRecording) {
        TV_INFO(kLog, "No active Voice Memos recording detected for {}s, stopping watcher",
                kPollInterval.count() * polls_without_recording);
        break;
      }
      co_await sleep_for(kPollInterval);
      continue;
    }
    polls_without_recording = 0;
    emit(*state, "voice-memos-status", json{{"file_path", path_or_null(recording)}, {"is_recording", true}});

    PollMeasure m;
    {
      auto w = co_await slot.watcher.write();
      m = utils::run_blocking([&] { return measure(*w, work_dir, *recording); });
    }
    std::string transcript;
    {
      auto w = co_await slot.watcher.read();
      transcript = w->transcript;
    }
    // Sent in each poll that has a recording, before any transcription, so the duration moves on
    // even when no chunk was cut.
    emit(*state, "voice-memos-transcription",
         json{{"accumulated_text", transcript},
              {"current_duration", m.duration},
              {"partial_text", ""},
              {"transcribed_seconds", m.transcribed}});

    if (m.chunk) {
      TV_INFO(kLog, "Transcribing live chunk: {}", m.chunk->wav_path.string());
      auto task =
          speech::wirrel_transcribe_file(engine, m.chunk->wav_path, std::nullopt, nullptr, false, nullptr);
      auto result = co_await std::move(task);
      // Removed before the result is looked at, so success and failure both clean up.
      remove_quietly(m.chunk->wav_path);
      if (!result) {
        // The offset stays: the next chunk takes these seconds again.
        TV_ERROR(kLog, "Live chunk transcription failed: {}",
                 speech::transcribe_failure_log_text(result.error()));
      } else {
        double offset = 0;
        {
          // The text and the commit go in under one lock, so no reader sees the new text with the
          // old offset. Committing only after a success is what lets a failed chunk be taken
          // again.
          auto w = co_await slot.watcher.write();
          vm::append_transcript(*w, result->text);
          vm::commit_chunk(*w, *m.chunk);
          transcript = w->transcript;
          offset = w->last_offset;
        }
        // Here `partial_text` is the piece just added, while `accumulated_text` holds everything
        // so far.
        emit(*state, "voice-memos-transcription",
             json{{"accumulated_text", transcript},
                  {"current_duration", m.chunk->end_secs},
                  {"partial_text", text::trim_ascii(result->text)},
                  {"transcribed_seconds", offset}});
      }
    }
    // Each poll makes a new snapshot, so dropping it here keeps copies from piling up over a long
    // recording.
    if (m.snapshot) remove_quietly(*m.snapshot);
    co_await sleep_for(kPollInterval);
  }
  work.reset();
  // The finish clears `task_running` itself. If the guard fired after that, it could clear the
  // flag of a new start that had already claimed the record.
  release.armed = false;
  co_await finish_voice_memos_watch(*state);
}

}  // namespace tavrin::daemon::voice_memos
