/*
 * Turns one voice memo into a transcript in a fixed order: resolve the recording's path, check
 * that it lies beneath an allowed root, open it, and only then report stages and run the engine. A
 * refused or unreadable recording therefore ends the run before any event goes out. Stage events
 * and partial results both go through the caller's `emit`.
 */
#include "workers/whisper_processor/voice_memo_run.h"

#include <sys/stat.h>

#include "base/log.h"
#include "services/round_paths.h"
#include "text/utf8.h"
#include "workers/whisper_processor/partial_transcription.h"

namespace tavrin::workers {
namespace {

namespace speech = integrations::transcription;
constexpr std::string_view kLog = "tavrin::workers::whisper_processor";

// Returned for any failed open that is not a refusal, so a recording that no longer exists gives
// this text too.
constexpr std::string_view kNoAccess =
    "Full Disk Access required: the daemon cannot read voice memo files. Grant Full Disk Access in System "
    "Settings → Privacy & Security.";

AssetStatusUpdate stage(const std::string& file_path, std::string detail) {
  AssetStatusUpdate u;
  u.file_path = file_path;
  u.status = "processing";
  u.audio_status = "processing";
  u.item_type = "voice_memo";
  u.detail = std::move(detail);
  return u;
}

}  // namespace

std::filesystem::path voice_memo_audio_path(const models::AssetFrontmatter& fm,
                                            const std::filesystem::path& voice_memos_folder) {
  const std::filesystem::path source(fm.source_file.value_or(""));
  // Joining with `/` keeps an absolute right-hand side: "/rec" with "a.m4a" gives "/rec/a.m4a",
  // but with "/x/a.m4a" it gives "/x/a.m4a". The root check in the caller is thus needed for both
  // branches.
  if (!fm.voice_source || *fm.voice_source == models::VoiceSource::AppleVoiceMemos)
    return voice_memos_folder / source;
  return source;
}

boost::asio::awaitable<Result<VoiceMemoTranscript>> transcribe_voice_memo(
    std::string language, models::AssetFrontmatter frontmatter, std::filesystem::path voice_memos_folder,
    std::vector<std::filesystem::path> source_roots, speech::TranscriptionEngine engine,
    std::filesystem::path note_path, StatusEventFn emit, bool translate,
    std::shared_ptr<std::atomic<bool>> preempt, speech::WirrelTranscribeOptions options) {
  if (!frontmatter.source_file) co_return fail("Voice memo missing source_file");
  std::filesystem::path audio = voice_memo_audio_path(frontmatter, voice_memos_folder);
  // The note names its recording, and a round can write notes: only a file beneath the vault or
  // a media folder is read, through no link.
  auto where = services::path_beneath_roots(audio, source_roots, services::kRoundMediaRoots);
  // The kind is set to `other`, so the caller sees a plain failure whatever kind the path check
  // used.
  if (!where) co_return fail(std::move(where.error()).set_kind(ErrorKind::other).context("Not transcribed"));
  struct stat meta {};
  auto opened = services::open_file_beneath(*where, meta);
  if (!opened) {
    if (utils::leaves_folder(opened.error()))
      co_return fail(std::move(opened.error()).set_kind(ErrorKind::other).context("Not transcribed"));
    co_return fail(std::string(kNoAccess));
  }
  TV_INFO(kLog, "Transcribing voice memo: {}", audio.string());
  const std::string file_path = text::utf8_lossy(note_path.string());

  auto running = speech::whisper_engine_is_running(engine);
  if (!co_await std::move(running)) {
    emit_asset_status(emit, stage(file_path, "loading_model"));
    auto readying = speech::whisper_ensure_engine_ready(engine);
    // A failed load is only logged. The run goes on, and the engine call below decides the
    // outcome.
    if (auto ready = co_await std::move(readying); !ready)
      TV_WARN(kLog, "Loading the speech model before transcribing failed: {}", ready.error().to_string());
  }
  emit_asset_status(emit, stage(file_path, "converting_audio"));
  auto callback = partial_transcription_callback(partial_transcription_target(note_path, false, emit));
  // Stays unset for an empty language or "auto", which leaves detection to the engine; "en" is
  // passed on as it is.
  std::optional<std::string> engine_language;
  if (!language.empty() && language != "auto") engine_language = language;
  emit_asset_status(emit, stage(file_path, "transcription_started"));
  // The upload opens the recording again by its name (which the engine is told), as every read
  // of a guarded folder opens: through no link.
  auto transcribing = speech::wirrel_transcribe_file(
      engine, where->whole(), engine_language, std::move(callback), translate, std::move(preempt), options);
  auto result = co_await std::move(transcribing);
  if (!result) co_return std::unexpected(std::move(result.error()));
  // Hands back the path as built from the note, not the resolved one given to the engine.
  co_return VoiceMemoTranscript{std::move(*result), std::move(audio)};
}

}  // namespace tavrin::workers
