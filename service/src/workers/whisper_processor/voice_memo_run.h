// The step of the speech worker task that turns one voice memo into text: find the recording,
// check that it can be read, make the engine ready, report the stages and run the engine with
// the partial-transcription callback. It writes no note itself.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "integrations/transcription/wirrel_transcribe.h"
#include "models/asset_frontmatter.h"
#include "workers/whisper_processor/asset_status_update.h"

namespace tavrin::workers {

struct VoiceMemoTranscript {
  integrations::transcription::TranscriptionResult result;
  std::filesystem::path audio;  // the recording that was transcribed
};

// Where a memo's recording is read from: `source_file` as written for app-recorded, media
// folder, imported and documents-folder memos; below `voice_memos_folder` for Apple voice memos
// and memos without a source (an absolute `source_file` stands on its own).
std::filesystem::path voice_memo_audio_path(const models::AssetFrontmatter& frontmatter,
                                            const std::filesystem::path& voice_memos_folder);

// Fails with "Voice memo missing source_file"; with the refusal of a recording that is not a
// file beneath one of `source_roots` (services/round_paths.h: a note is text a round can write);
// or with the Full Disk Access text when the recording cannot be opened there (no event is
// published then). The engine reads the recording as it was opened. The engine's errors come
// back unchanged. `preempt` may be null.
boost::asio::awaitable<Result<VoiceMemoTranscript>> transcribe_voice_memo(
    std::string language, models::AssetFrontmatter frontmatter, std::filesystem::path voice_memos_folder,
    std::vector<std::filesystem::path> source_roots, integrations::transcription::TranscriptionEngine engine,
    std::filesystem::path note_path, StatusEventFn emit, bool translate,
    std::shared_ptr<std::atomic<bool>> preempt = nullptr,
    integrations::transcription::WirrelTranscribeOptions options = {});

}  // namespace tavrin::workers
