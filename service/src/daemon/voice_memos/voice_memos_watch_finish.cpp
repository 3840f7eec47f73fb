// The end of a Voice Memos watch: the finished recording's note and the live transcript beside it.
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

#include "base/log.h"
#include "daemon/state.h"
#include "daemon/voice_memos/voice_memos_watch.h"
#include "integrations/voice_memos/live_recording_files.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/registry_index/queries/item_reads.h"
#include "services/registry_index/store/item_writes.h"
#include "services/transcription_workflow/pending_voice_asset.h"
#include "services/transcription_workflow/voice_memo_names.h"
#include "services/vault_layout/identity_folder.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "time/civil.h"
#include "utils/async/blocking_bridge.h"
#include "utils/dated_paths.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_hash.h"
#include "utils/files/file_io.h"
#include "utils/frontmatter.h"

namespace tavrin::daemon::voice_memos {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace vm = integrations::voice_memos;
using nlohmann::json;

namespace {

constexpr std::string_view kLog = "tavrin::daemon::voice_memos";
// Each attempt is preceded by a wait of one second, so ten attempts make up the 10 s named in the
// warning below.
constexpr int kRecordingAttempts = 10;
constexpr std::int64_t kRecentRecordingSecs = 120;
constexpr std::string_view kPendingBody = "# Voice Memo\n\n*Pending transcription...*";

void emit_event(const DaemonState& state, std::string_view name, json payload) {
  if (state.emitter) state.emitter->emit(name, std::move(payload));
}

// Gives null when no index is loaded. The pointer is borrowed from the slot, so it may be used
// only while the caller still holds the lock.
template <class Locked>
const services::RegistryIndex* lent_index(const Locked& slot) {
  return slot->has_value() && **slot ? (*slot)->get() : nullptr;
}

// The note's text once the live transcript is in: its frontmatter with `transcription` set, and
// the transcript as its body.
Result<std::string> note_with_transcript(const fs::path& note, const std::string& transcript) {
  auto text = utils::file_io::read_text(note);
  if (!text) return std::unexpected(std::move(text.error()));
  auto fm = utils::parse_asset_frontmatter(*text);
  if (!fm) return std::unexpected(std::move(fm.error()));
  // The other frontmatter fields go back as they were parsed; the old body is not kept.
  fm->transcription = transcript;
  auto yaml = models::asset_frontmatter_to_yaml(*fm);
  if (!yaml) return std::unexpected(std::move(yaml.error()));
  // The closing fence follows the YAML directly, so the YAML has to end with a newline of its own.
  return fmt::format("---\n{}---\n# Voice Memo\n\n## Transcription\n\n{}", *yaml, transcript);
}

}  // namespace

// There are three ways out with a note: the index knows the hash, a file already stands at the
// computed path, or a new note is written. Only the last sets `created`, and the finish relies on
// that to leave the bodies of existing notes alone.
asio::awaitable<Result<LiveVoiceAsset>> create_pending_voice_asset(DaemonState& state, std::string file_name,
                                                                   fs::path recording) {
  auto config = utils::run_blocking([] { return services::load_app_config(); });
  // No fallback to defaults here, because the registry folder that the note goes into comes from
  // the configuration.
  if (!config) co_return std::unexpected(std::move(config.error()));
  const fs::path registry_dir = models::app_config_registry_dir(*config);
  const std::optional<std::string> identity_id = config->active_identity_id;
  const auto identity_folder = utils::run_blocking([] { return services::load_current_identity_folder(); });

  auto captured = utils::run_blocking(
      [&] { return services::voice_memo_captured_at(file_name, recording, /*media_only=*/false); });
  if (!captured) co_return std::unexpected(std::move(captured.error()));

  std::optional<std::string> hash;
  // A failed hash does not stop the note: it costs the duplicate lookup and makes the file name
  // the source of the stem.
  if (auto hashed = utils::run_blocking([&] { return utils::hash_file_xxh3(recording); }))
    hash = *hashed;
  else
    TV_WARN(kLog, "create_pending_voice_asset: xxhash failed for {}: {} — skipping dedup", recording.string(),
            hashed.error().outermost());

  if (hash) {
    // Held until the lookup and the checks on its result are over, since the index pointer is only
    // lent.
    auto slot = co_await state.registry_index->read();
    if (const auto* index = lent_index(slot)) {
      auto items = utils::run_blocking([&] { return services::registry_find_by_hash(*index, *hash); });
      if (items && !items->empty() && items->front().file_path) {
        const fs::path existing = *items->front().file_path;
        std::error_code ec;
        // An indexed note whose file is gone does not count as a hit; the code goes on and makes a
        // new one.
        if (fs::exists(existing, ec)) {
          TV_INFO(kLog, "Voice memo dedup hit ({}): {} already indexed at {}", *hash, file_name,
                  existing.string());
          co_return LiveVoiceAsset{existing, false};
        }
      }
    }
  }

  // With a hash, the stem is made from the capture time and the content, so the same recording
  // leads to the same path again.
  const std::string stem =
      hash ? utils::voice_memo_filename_stamp(*captured, *hash) : services::strip_audio_extension(file_name);
  const fs::path note =
      identity_folder ? utils::voice_dated_path_in_folder(registry_dir, *identity_folder, *captured, stem)
                      : utils::voice_dated_path(registry_dir, *captured, stem);
  std::error_code ec;
  // Catches a note that the index did not report, for instance because no index is loaded, and
  // keeps it from being overwritten.
  if (fs::exists(note, ec)) co_return LiveVoiceAsset{note, false};

  models::AssetFrontmatter fm;
  fm.status = models::AssetStatus::Pending;
  fm.visual_status = models::VisualStatus::NotApplicable;
  fm.audio_status = models::AudioStatus::Pending;
  fm.source_file = file_name;
  fm.source_file_xxhash = hash;
  // The time at which the note is written, as opposed to `captured_at`, the time of the recording.
  fm.md_created_at = services::utc_rfc3339_text(timefmt::now());
  fm.captured_at = *captured;
  fm.voice_source = models::VoiceSource::AppleVoiceMemos;
  fm.title = utils::run_blocking([&] { return services::lookup_voice_memo_title(file_name); });
  fm.identity = identity_id;
  fm.registry_source = "cloud";
  fm.registry_provider = "icloud";
  auto text = utils::render_asset_note(fm, kPendingBody);
  if (!text) co_return std::unexpected(std::move(text.error()));
  auto write = utils::atomic_write_file(note, std::move(*text));
  if (auto written = co_await std::move(write); !written)
    co_return std::unexpected(std::move(written.error()));
  TV_INFO(kLog, "Created pending voice asset: {} (source: {})", note.string(), "AppleVoiceMemos");
  co_return LiveVoiceAsset{note, true};
}

// Called once the polling loop has ended. Problems in filing the note are logged and do not cut
// the function short, so the claim is still released and the closing event still goes out.
asio::awaitable<void> finish_voice_memos_watch(DaemonState& state) {
  VoiceMemosWatch& slot = *state.voice_memos_watch;
  // A watch that ended for want of a recording still has this flag set. A start that comes now is
  // turned away by `task_running`.
  slot.watching.store(false);
  std::string transcript;
  {
    // A copy is enough: the polling loop is over, and no new start can reset the record while the
    // claim is held.
    auto w = co_await slot.watcher.read();
    transcript = w->transcript;
  }
  std::optional<std::string> asset;
  // A blank transcript files nothing and skips the wait; the closing event then carries a null
  // asset path.
  if (!text::trim_ascii(transcript).empty()) {
    TV_INFO(kLog, "Voice Memos live transcription has text ({} chars), creating pipeline asset...",
            transcript.size());
    std::optional<vm::RecentRecording> found;
    // Waits first and looks afterwards, stopping at the first find: a recording seen on attempt 3
    // has cost about 3 s. The read lock is taken anew in each round and not held during the wait.
    for (int attempt = 1; attempt <= kRecordingAttempts && !found; ++attempt) {
      asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::seconds(1));
      co_await timer.async_wait(asio::use_awaitable);
      auto w = co_await slot.watcher.read();
      found =
          utils::run_blocking([&] { return vm::find_recent_voice_memo_recording(*w, kRecentRecordingSecs); });
      if (found) TV_INFO(kLog, "Found recording on attempt {}: {}", attempt, found->path.string());
    }
    if (!found) {
      TV_WARN(kLog, "Recording file did not appear in Recordings folder after 10s wait");
    } else {
      // Starts as an empty path and is replaced on each branch below, by the note's path or by the
      // error that ended the filing.
      Result<fs::path> outcome = fs::path();
      auto make = create_pending_voice_asset(state, found->file_name, found->path);
      auto made = co_await std::move(make);
      if (!made) {
        outcome = std::unexpected(std::move(made.error()));
      } else {
        const fs::path live = vm::live_transcript_path(made->note);
        auto write_live = utils::atomic_write_file(live, transcript);
        // Written before the note is touched, so a failure in rewriting the note still leaves the
        // transcript on disk.
        if (auto written = co_await std::move(write_live); !written) {
          outcome = std::unexpected(std::move(written.error()));
        } else {
          TV_INFO(kLog, "Saved the live transcript beside the asset: {}", live.string());
          outcome = made->note;
          // Only a note made a moment ago holds nothing but the pending text. One that stood there
          // before may already have a body worth keeping, so it gets just the file beside it.
          if (made->created) {
            auto text = utils::run_blocking([&] { return note_with_transcript(made->note, transcript); });
            if (!text) {
              outcome = std::unexpected(std::move(text.error()));
            } else {
              auto write_note = utils::atomic_write_file(made->note, std::move(*text));
              if (auto rewritten = co_await std::move(write_note); !rewritten) {
                outcome = std::unexpected(std::move(rewritten.error()));
              } else {
                {
                  // The scope releases the index before the events go out. Without a loaded index
                  // the upsert is skipped, and the events are sent regardless.
                  auto index_slot = co_await state.registry_index->read();
                  if (const auto* index = lent_index(index_slot))
                    (void)utils::run_blocking(
                        [&] { return services::registry_upsert_item(*index, made->note); });
                }
                emit_event(state, "registry-updated", json::object());
                emit_event(state, "timeline-updated", json::object());
              }
            }
          } else {
            TV_INFO(kLog, "Voice asset already existed (idempotent), its body left alone: {}",
                    made->note.string());
          }
        }
      }
      // The path is reported only when every step succeeded. After a failure the event has a null
      // path even if the live file was written.
      if (outcome) {
        TV_INFO(kLog, "Created pipeline asset: {}", outcome->string());
        asset = text::utf8_lossy(outcome->string());
      } else {
        TV_ERROR(kLog, "Failed to create pipeline asset from live: {}", outcome.error().outermost());
      }
    }
  }
  // Done with the record: a start that follows this event is taken.
  slot.task_running.store(false);
  // Sent for every outcome that gets here, with the whole transcript in `text`, so a listener has
  // the words even when no note was filed.
  emit_event(state, "voice-memos-watching-stopped",
             json{{"asset_path", asset ? json(*asset) : json(nullptr)}, {"text", transcript}});
  TV_INFO(kLog, "Voice Memos watching task ended");
}

}  // namespace tavrin::daemon::voice_memos
