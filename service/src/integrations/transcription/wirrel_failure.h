// How a transcription through the speech sidecar fails, and the sorting of request failures
// into those ways. The error's kind says which; the workers decide on it:
//   cancelled      preempted: a more urgent job took the GPU (no text)
//   timed_out      the sidecar went quiet for the stall limit (no text)
//   invalid_input  not applicable: nothing to transcribe, the audio is empty or will never be
//                  complete
//   unavailable    stalled: the engine or the file is not ready; the same work may succeed later
//   any other      failed, for good
// A step makes its failure with one of these kinds and a text of its own; a lower layer's error
// is never handed on with its kind, which would read as one of these.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::integrations::transcription {

// "Preempted", "Timeout", or the way's name (NotApplicable, Stalled, Failed) with the text
// quoted and escaped in parentheses: Stalled("the \"file\""). For logs and job reasons.
std::string transcribe_failure_log_text(const Error& failure);
// The form shown to people: "Transcription aborted", "Transcription stalled — no progress from
// wirrel for 10 minutes", "Not applicable: {text}", "Stalled: {text}" or the text itself.
std::string transcribe_failure_display_text(const Error& failure);

inline constexpr std::string_view kFfmpegMissingText =
    "ffmpeg is not installed (needed for m4a, mp3, ogg, webm and every other format but WAV)";

// Wirrel's refusal of a transcription request, from its answer body: "Wirrel transcribe failed: "
// and the body; invalid_input when the body holds the code "invalid_audio" (exactly
// `"code":"invalid_audio"`), unavailable when it holds "decoder_unavailable" because its decoder
// could not be run, other otherwise.
Error wirrel_refusal(std::string_view body);

// Sorts a failure of a transcription request for `audio_path` by its kind: a request that never
// reached the engine (refused) is stalled; refused audio (invalid_input) is not applicable when
// the file is settled (last written an hour or more ago) or lies in the temporary folder, and
// stalled otherwise; anything else failed (other). Never preempted or timed out.
Error classify_transcribe_failure(const Error& error, const std::filesystem::path& audio_path);

}  // namespace tavrin::integrations::transcription
