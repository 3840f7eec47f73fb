// How a transcription through the speech sidecar can fail, and the sorting of raw failure texts
// into those kinds.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrin::integrations::transcription {

struct TranscribeFailure {
  enum class Kind {
    Preempted,      // a more urgent job took the GPU
    Timeout,        // the sidecar went quiet for the stall limit
    NotApplicable,  // nothing to transcribe: the audio is empty or will never be complete
    Stalled,        // the engine or the file is not ready; the same work may succeed later
    Failed,         // any other failure
  };
  Kind kind = Kind::Failed;
  std::string text;  // empty for Preempted and Timeout

  // "Preempted", "Timeout", or the kind's name with the debug-quoted text in parentheses:
  // Stalled("the \"file\"").
  std::string to_string() const;
  // The form shown to people: "Transcription aborted", "Transcription stalled — no progress from
  // wirrel for 10 minutes", "Not applicable: {text}", "Stalled: {text}" or the text itself.
  std::string display_text() const;

  friend bool operator==(const TranscribeFailure&, const TranscribeFailure&) = default;
};

inline constexpr std::string_view kFfmpegMissingText =
    "ffmpeg is not installed (needed for m4a, mp3, ogg, webm and every other format but WAV)";

// Sorts a failure message of a transcription request for `audio_path`: NotApplicable, Stalled
// or Failed (never Preempted or Timeout). An invalid-audio refusal counts as NotApplicable when
// the file is settled (last written an hour or more ago) or lies in the temporary folder. An
// engine that could not start its decoder fails with kFfmpegMissingText.
TranscribeFailure classify_transcribe_failure(std::string message, const std::filesystem::path& audio_path);

// Whether an error text tells of a broken connection or an unreadable reply body (the case of
// ASCII letters does not matter).
bool is_dropped_connection_error(std::string_view text);

}  // namespace tavrin::integrations::transcription
