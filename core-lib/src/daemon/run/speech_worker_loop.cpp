/*
 * Transcribes waiting recordings one after another for as long as the service runs. A pass scans
 * for pending items, takes each through configuration, model check, engine and transcription, then
 * brings the index in line with what is on disk. The engine lives in a slot of the shared state
 * and is reused between items until the configured model changes.
 */
#include "daemon/run/speech_worker_loop.h"

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "daemon/state.h"
#include "integrations/transcription/whisper.h"
#include "integrations/transcription/whisper_model_files.h"
#include "services/config_service.h"
#include "services/timeline_service/reindex.h"
#include "utils/async/blocking_bridge.h"
#include "utils/utf8.h"
#include "workers/whisper_processor/pending_audio_scan.h"
#include "workers/whisper_processor/transcribe_task.h"

namespace tavrin::daemon {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace speech = integrations::transcription;
constexpr std::string_view kLog = "tavrin::daemon::speech_worker";

// The shared engine for the configured model; a changed model gets a fresh engine.
asio::awaitable<speech::TranscriptionEngine> engine_for(DaemonState& state, const models::AppConfig& config) {
  // The write lock covers both the check and the replacement, so two callers cannot each build an
  // engine. The caller gets a copy of the engine, so the slot is free again while a recording is
  // transcribed.
  auto slot = co_await state.transcription_service.write();
  std::optional<std::shared_ptr<speech::TranscriptionEngine>>& held = *slot;
  if (!held || !*held || (*held)->model_name != config.whisper_model) {
    std::string model_path;
    if (auto path = speech::whisper_model_file_path(config.whisper_model)) model_path = utils::utf8_lossy(path->string());
    held = std::make_shared<speech::TranscriptionEngine>(speech::transcription_engine_new(config.whisper_model, model_path));
  }
  co_return **held;
}

asio::awaitable<void> transcribe_one(std::shared_ptr<DaemonState> state, const fs::path& registry,
                                     const workers::PendingAudioItem& item) {
  // Loaded again for each item, so a changed model, language or translate setting takes effect
  // from the next recording without a restart.
  auto config = utils::run_blocking([] { return services::load_app_config(); });
  if (!config) {
    TV_WARN(kLog, "Cannot load the configuration for {}: {}", item.note_path.string(), config.error().to_string());
    co_return;
  }
  // Without the model nothing is fetched here: the recordings wait until it is installed.
  auto model = speech::whisper_model_file_path(config->whisper_model);
  std::error_code missing;
  if (!model || !fs::exists(*model, missing)) {
    TV_INFO(kLog, "Speech model {} is not installed; {} waits for it", config->whisper_model,
            item.note_path.string());
    co_return;
  }
  auto getting = engine_for(*state, *config);
  speech::TranscriptionEngine engine = co_await std::move(getting);

  workers::SpeechTaskInputs in;
  in.recordings_folder = workers::voice_memos_recordings_folder();
  in.registry_folder = registry;
  in.engine = std::move(engine);
  in.emit = [emitter = state->emitter](std::string_view name, const nlohmann::json& payload) {
    if (emitter) emitter->emit(name, payload);
  };
  in.language = config->whisper_language;
  in.translate = config->whisper_translate;

  // Raised around the transcription alone; preparing the engine and refreshing the index happen
  // outside it.
  state->transcription_active->store(true);
  auto task = workers::transcribe_asset_note({item.note_path, item.is_video}, in);
  auto result = co_await std::move(task);
  state->transcription_active->store(false);

  // A failed item ends here without a status event or an index refresh, and the loop goes on to
  // the next one.
  if (!result) {
    TV_WARN(kLog, "Speech item {} ended with {}", item.note_path.string(), result.error().to_string());
    co_return;
  }
  workers::emit_asset_status(in.emit, *result);
  std::error_code ec;
  // The note can disappear while its recording is transcribed. Its index row is then removed, as a
  // refresh needs the file.
  if (fs::exists(item.note_path, ec)) {
    auto refresh = services::reindex_asset_and_notify(*state->registry_index, in.emit, item.note_path);
    co_await std::move(refresh);
  } else {
    auto drop = services::remove_asset_from_index_and_notify(*state->registry_index, in.emit, item.note_path);
    co_await std::move(drop);
  }
}

}  // namespace

asio::awaitable<void> run_speech_worker_loop(std::shared_ptr<DaemonState> state, fs::path registry_folder) {
  TV_INFO(kLog, "Speech worker started for {}", registry_folder.string());
  for (;;) {
    if (state->shutting_down.load()) co_return;
    // Cleared before the scan rather than after it, so a recording flagged during the scan or the
    // transcriptions leaves the flag set.
    state->new_recording->store(false);
    auto scan = workers::find_pending_audio_assets(registry_folder, *state->registry_index, false);
    std::vector<workers::PendingAudioItem> items = co_await std::move(scan);
    for (const auto& item : items) {
      // Shutdown is checked between items; one that has begun is awaited to its end.
      if (state->shutting_down.load()) co_return;
      auto one = transcribe_one(state, registry_folder, item);
      co_await std::move(one);
    }
    // The shutdown flag is not watched during this wait, so a shutdown that begins here is seen
    // after the next wake-up.
    co_await state->transcription_wakeup->notified();
  }
}

}  // namespace tavrin::daemon
