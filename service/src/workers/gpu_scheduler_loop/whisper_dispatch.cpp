/*
 * Takes one speech job from the config check to the final status event. The model is checked
 * before the note is read, and each early exit returns its own outcome without touching the index
 * or the retry waits. Once the checks pass, the note's front matter shapes the job for the worker,
 * whose result then settles three things in this order: the retry wait, the index row, the status
 * event.
 */
#include "workers/gpu_scheduler_loop/whisper_dispatch.h"

#include <nlohmann/json.hpp>

#include <system_error>

#include "base/log.h"
#include "integrations/transcription/whisper_model_files.h"
#include "services/config_service.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "services/registry_index/store/item_writes.h"
#include "services/registry_index/store/registry_index.h"
#include "services/round_paths.h"
#include "services/timeline_service/reindex.h"
#include "text/utf8.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/file_io.h"
#include "utils/frontmatter.h"
#include "workers/gpu_scheduler_loop/job_outcomes.h"
#include "workers/whisper_processor/transcribe_task.h"

namespace tavrin::workers {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace speech = integrations::transcription;

struct NoteRead {
  bool gone = false;
  Result<std::string> text;
};

// Existence is asked only after the read has failed, so a note deleted at any moment before that
// counts as gone, while one that is there but cannot be read keeps its read error.
NoteRead read_note(const fs::path& path) {
  auto text = utils::file_io::read_utf8_text(path);
  if (!text && !utils::file_io::entry_exists(path)) return {true, std::move(text)};
  return {false, std::move(text)};
}

// Without an open index this does nothing. The timeline event goes out only once the row is
// deleted; after a failed delete the list has not changed, so there is just a warning.
asio::awaitable<void> drop_index_row(RegistryIndexSlotHandle index, const WorkerEventFn& events,
                                     const std::string& path_text) {
  auto slot = co_await index->read();
  if (!slot->has_value() || !**slot) co_return;
  const services::RegistryIndex& opened = ***slot;
  auto removed =
      utils::run_blocking([&] { return services::registry_delete_item(opened, fs::path(path_text)); });
  if (!removed) {
    TV_WARN(kGpuLoopLog, "Failed to remove registry index entry for {}: {}", path_text,
            removed.error().to_string());
    co_return;
  }
  TV_DEBUG(kGpuLoopLog, "Removed registry index entry for {}", path_text);
  if (events) events("timeline-updated", nlohmann::json::object());
}

asio::awaitable<void> reindex(RegistryIndexSlotHandle index, const WorkerEventFn& events,
                              const std::string& path_text) {
  auto task = services::reindex_asset_and_notify(*index, events, fs::path(path_text));
  co_await std::move(task);
}

}  // namespace

SpeechWorkerFn default_speech_worker() {
  // The lambda captures nothing and takes the job by value, so its coroutine does not depend on
  // the function object living on.
  return [](SpeechJob job) -> asio::awaitable<Result<AssetStatusUpdate>> {
    SpeechTaskInputs in;
    in.recordings_folder = voice_memos_recordings_folder();
    in.source_roots =
        utils::run_blocking([&] { return services::note_source_roots({in.recordings_folder}); });
    if (auto config = utils::run_blocking(services::load_app_config); config && !config->tavrin_path.empty())
      in.media_folder = fs::path(config->tavrin_path) / "Media";
    in.registry_folder = job.engine.registry_folder ? *job.engine.registry_folder : fs::path();
    in.engine = job.engine.engine;
    in.emit = job.emit;
    in.language = job.language;
    in.translate = job.translate;
    // scratch_dir stays empty: the task makes a private 0700 folder per extraction.
    auto task = transcribe_asset_note({job.note_path, job.is_video}, std::move(in));
    co_return co_await std::move(task);
  };
}

asio::awaitable<GpuJobOutcome> dispatch_whisper_job(fs::path note_path, SpeechEngineContext engine,
                                                    WorkerEventFn events, RegistryIndexSlotHandle index,
                                                    GpuJobSteps steps, SpeechRetries* retries) {
  // JSON text must be valid UTF-8, so bytes that are not are replaced for the events. The retry
  // waits below are keyed by the native bytes instead.
  const std::string path_text = text::utf8_lossy(note_path.native());
  auto config = load_gpu_config();
  if (!config) {
    TV_ERROR(kGpuLoopLog, "Whisper dispatch: failed to load config: {}", config.error().to_string());
    co_return GpuJobOutcome::failed("config load: " + config.error().to_string());
  }

  const std::string model = config->whisper_model;
  auto ready = utils::run_blocking([&] {
    return steps.whisper_model_ready ? steps.whisper_model_ready(model) : speech::whisper_model_status(model);
  });
  // An error means the check itself could not be made, false that the model is not there; both
  // skip the job and leave the note as it is.
  if (!ready) {
    TV_WARN(kGpuLoopLog, "Whisper dispatch: model readiness check failed ({}) — skipping to be safe",
            ready.error().to_string());
    co_return GpuJobOutcome::skipped("model readiness check failed: " + ready.error().to_string());
  }
  if (!*ready) {
    TV_INFO(kGpuLoopLog,
            "Whisper dispatch: model '{}' not ready yet (downloading/missing) — leaving asset pending, will "
            "retry "
            "when ready",
            model);
    // The first job to miss the model starts its download; once fetching has failed, a caller
    // waiting on this note learns why instead of waiting for good.
    if (steps.fetch_whisper_model) {
      // Asked again by each job that finds the model missing. While the download runs no event is
      // sent; once it has stopped with a failure, the event keeps the note pending and carries the
      // reason.
      const speech::WhisperModelFetchState fetch = steps.fetch_whisper_model(model);
      if (!fetch.downloading && fetch.failure && events)
        events("asset-status-updated",
               nlohmann::json{
                   {"audio_status", "pending"},
                   {"detail", "model_unavailable"},
                   {"error", *fetch.failure},
                   {"file_path", path_text},
                   {"item_type", services::path_has_component(path_text, "voice") ? "voice_memo" : "video"},
                   {"status", "pending"},
                   {"visual_status", nullptr}});
    }
    co_return GpuJobOutcome::skipped("whisper model not downloaded yet");
  }

  NoteRead note = utils::run_blocking([&] { return read_note(note_path); });
  if (note.gone) {
    TV_DEBUG(
        kGpuLoopLog,
        "Whisper dispatch: {} is already gone — transcribed and cleaned up, or deleted since it was queued",
        note_path.string());
    co_return GpuJobOutcome::skipped("asset no longer on disk");
  }
  if (!note.text) {
    TV_ERROR(kGpuLoopLog, "Whisper dispatch: failed to read {}: {}", note_path.string(),
             note.text.error().to_string());
    co_return GpuJobOutcome::failed("read: " + note.text.error().to_string());
  }
  auto fm = utils::parse_asset_note(*note.text);
  if (!fm) {
    TV_ERROR(kGpuLoopLog, "Whisper dispatch: failed to parse {}: {}", note_path.string(),
             fm.error().to_string());
    co_return GpuJobOutcome::failed("parse: " + fm.error().to_string());
  }

  SpeechJob job;
  job.note_path = note_path;
  // Only `video` makes this a video job; a note with another media_type, or none, is handed over
  // as not a video.
  job.is_video = fm->media_type == "video";
  job.app_recorded = fm->voice_source == models::VoiceSource::AppRecorded;
  job.path_text = path_text;
  job.language = config->whisper_language;
  job.translate = config->whisper_translate;
  job.engine = std::move(engine);
  // Copied, since the events function is needed again after the run; the engine context is not, so
  // it is moved.
  job.emit = events;
  SpeechWorkerFn worker = steps.speech ? steps.speech : default_speech_worker();
  // `worker` stays in this frame until the run has ended, because a coroutine made by a lambda
  // reads its captures from the function object.
  auto run = worker(std::move(job));
  auto result = co_await std::move(run);

  // A stalled run waits longer each time; any other end starts the count afresh.
  if (retries) {
    // Only `unavailable` counts as a stall. A cancelled run takes the other branch, like a
    // success, and so loses any earlier count.
    if (!result && result.error().is(ErrorKind::unavailable))
      TV_INFO(kGpuLoopLog, "Whisper dispatch: {} is tried again in {} s at the earliest",
              gpu_display_path(note_path), retries->stalled(note_path.native()).count());
    else
      retries->forget(note_path.native());
  }

  if (result) {
    TV_INFO(kGpuLoopLog, "GPU scheduler: Whisper completed {}", gpu_display_path(note_path));
    std::error_code ec;
    const bool there = fs::exists(fs::path(path_text), ec) && !ec;
    // The worker may delete a note once it is transcribed; its row then has to go, as there is
    // nothing left to index.
    if (!there) {
      auto drop = drop_index_row(index, events, path_text);
      co_await std::move(drop);
    } else {
      auto refresh = reindex(index, events, path_text);
      co_await std::move(refresh);
    }
    emit_asset_status(events, *result);
    co_return GpuJobOutcome::completed();
  }

  const std::string debug_text = speech::transcribe_failure_log_text(result.error());
  TV_WARN(kGpuLoopLog, "GPU scheduler: Whisper failed {}: {}", gpu_display_path(note_path), debug_text);
  // A failed run is indexed again too, because the worker may have written a new status into the
  // note.
  auto refresh = reindex(index, events, path_text);
  co_await std::move(refresh);
  const SpeechErrorStatus s = speech_error_status(result.error());
  // The type follows the folder, not media_type: me/voice/2024/memo.md gives voice_memo,
  // me/media/clip.md gives video.
  const bool voice = services::path_has_component(path_text, "voice");
  if (events)
    events("asset-status-updated", nlohmann::json{{"audio_status", s.audio_status},
                                                  {"detail", s.detail},
                                                  {"file_path", path_text},
                                                  {"item_type", voice ? "voice_memo" : "video"},
                                                  {"status", s.status},
                                                  {"visual_status", nullptr}});
  // Event and outcome come from the same error but need not agree: `invalid_input` shows the asset
  // as done, yet the job counts as failed.
  co_return speech_error_outcome(result.error());
}

}  // namespace tavrin::workers
