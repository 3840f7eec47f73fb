// Speech from the application's side: how far the voice model download has come and whether
// it has stopped, a spoken answer handed to the service and its transcript read back, what the
// waiting page does next, and the marker that speech has worked once on this machine. The
// dictation screens' commands (`sv_*`) belong to the dictation edition and refuse here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "desktop/dispatcher.h"

namespace tavrin::desktop {

// Bytes as gigabytes with one decimal: 400000000 → "0.4 GB".
std::string gigabytes_text(std::uint64_t bytes);

// The status reply from the service's GET /models/whisper/status body (none: unknown state).
std::string voice_model_status_json(const std::optional<std::string>& body);
// The stall reply for the byte counts the page has seen, oldest first.
std::string voice_model_stalled_json(std::span<const std::uint64_t> samples);

// The file extension of the recorder's MIME type, none for a type that is not filed.
std::optional<std::string> recorder_format_ext(std::string_view mime);

// What the waiting page does next: {"action":"show"} or {"action":"keep"|"stop","line":…}.
std::string clip_wait_verdict_json(std::string_view status, std::uint64_t elapsed_secs,
                                   bool transcript_present);

// The typed words and the transcript, both trimmed, an empty line between when both have words.
std::string merged_answer(std::string_view existing, std::string_view transcript);

// The reading of a recording note: `audio_status`, the transcript when done, else live progress.
std::string clip_reading_json(std::string_view note_text, std::string_view file_path);

// <cache>/voice-proven; none without a local data folder.
std::optional<std::filesystem::path> voice_proven_marker_path();
bool voice_proven();

// "{command} is a Sorvel command, and this is Quobel" outside the dictation edition.
Result<void> require_dictation_edition(std::string_view command);

// `voice_model_status`, `voice_model_stalled`, `submit_clip`, `clip_transcript`,
// `clip_wait_verdict` and `merged_answer`.
CommandTable voice_command_table();

}  // namespace tavrin::desktop
