// How a transcription through the speech sidecar can fail, and the sorting of request failures
// into those kinds.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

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

// Wirrel's refusal of a transcription request, from its answer body: "Wirrel transcribe failed: "
// and the body, invalid_input when the body holds the code "invalid_audio" (exactly
// `"code":"invalid_audio"`), other otherwise.
Error wirrel_refusal(std::string_view body);

// Sorts a failure of a transcription request for `audio_path` by its kind: a request that never
// reached the engine (refused) is Stalled; refused audio (invalid_input) is NotApplicable when
// the file is settled (last written an hour or more ago) or lies in the temporary folder, and
// Stalled otherwise; anything else is Failed. Never Preempted or Timeout.
TranscribeFailure classify_transcribe_failure(const Error& error, const std::filesystem::path& audio_path);

}  // namespace tavrin::integrations::transcription
