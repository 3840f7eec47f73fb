// The speech worker's task for one queued asset note, a voice memo or a video: take the note's
// lock, get the audio (a video's track is extracted first), have the engine transcribe it,
// write the outcome into the note, do the clean-ups the note or the configuration asks for, and
// hand back the final AssetStatusUpdate, which the caller publishes.
//
// The GPU dispatch loop calls it once per speech item, one at a time, and then refreshes the
// note's index row and publishes the final events itself.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "integrations/transcription/wirrel_transcribe.h"
#include "workers/whisper_processor/asset_status_update.h"

namespace tavrin::workers {

struct SpeechWorkItem {
  std::filesystem::path note_path;
  bool is_video = false;  // the note's item_type is "video"
};

struct SpeechTaskInputs {
  // Where an Apple voice memo's `source_file` lies: voice_memos_recordings_folder().
  std::filesystem::path recordings_folder;
  // What a note's `source_file` may name: a file beneath one of these (services/round_paths.h,
  // note_source_roots); a note is text a round can write.
  std::vector<std::filesystem::path> source_roots;
  // The app's own Media folder: the only place an ephemeral note's recording is removed from.
  std::filesystem::path media_folder;
  std::filesystem::path registry_folder;  // for the answer-clip completion
  integrations::transcription::TranscriptionEngine engine;
  StatusEventFn emit;
  std::string language;  // the configured whisper_language
  bool translate = false;
  // A private (0700) folder for a video's extracted audio; the file gets a name of its own and
  // is removed after use. Empty: the task makes and removes a private folder itself.
  std::filesystem::path scratch_dir;
  // Ends the engine run as Preempted when raised; none: the run is not preempted by a flag.
  std::shared_ptr<std::atomic<bool>> preempt;
  std::chrono::milliseconds export_limit{std::chrono::seconds(90)};
  std::chrono::milliseconds extract_limit{std::chrono::seconds(120)};
  integrations::transcription::WirrelTranscribeOptions engine_options;
};

// The Voice Memos "Recordings" folder under $HOME.
std::filesystem::path voice_memos_recordings_folder();

// Ok: the item was handled and the note holds the outcome (done, failed, not applicable, or
// untouched when it already carried a transcript). Preempted: the note was written without its
// lock. Stalled: the note's audio_status went back to pending. Failed: the note could not be
// read, parsed or written.
boost::asio::awaitable<Result<AssetStatusUpdate>> transcribe_asset_note(SpeechWorkItem item,
                                                                        SpeechTaskInputs inputs);

// The photo-library export of a video's audio track; this platform has no photo library, so it
// fails at once with the text that says so.
Result<std::filesystem::path> export_video_audio_blocking(const std::string& photo_uuid);

}  // namespace tavrin::workers
