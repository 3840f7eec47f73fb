// One audio file to text through the engine's `wirrel` sidecar: the file is uploaded as a
// multipart form read from disk piece by piece, and the sidecar's streamed events are reported
// to the caller as they come.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "integrations/transcription/whisper.h"
#include "integrations/transcription/wirrel_failure.h"
#include "platform/owned_fd.h"

namespace tavrin::integrations::transcription {

struct TranscriptionProgress {
  std::optional<double> transcribed_secs;  // end of the latest segment so far
  std::string segment_text;                // empty on a progress event
  std::string partial_text;                // all segment text so far
  std::uint64_t completed_segments = 0;
  float progress = 0;  // the sidecar's fraction on a progress event, 0 on a segment
};
using TranscriptionProgressCallback = std::function<void(const TranscriptionProgress&)>;

struct TranscriptionResult {
  std::string text;  // not trimmed
  std::optional<double> transcribed_secs;
  std::optional<std::string> detected_language;
};

struct WirrelTranscribeOptions {
  // A stream that yields nothing for this long ends the call as Timeout.
  std::chrono::milliseconds stall_limit{std::chrono::seconds(600)};
  // Before the first retry; doubled for the second.
  std::chrono::milliseconds first_retry_pause{250};
  // The file opened and checked by the caller (a round's, read as it sees the vault): each upload
  // reads it again from its start, never the file the name leads to now; `audio` only names it.
  std::shared_ptr<const platform::OwnedFd> file;
};

// Half the online CPUs, at least 1 and at most 8 (2 when unknown), so that the rest of the
// machine keeps going while a long recording is transcribed; `most` (the whisper_threads
// setting, when it is at least 1) lowers it further.
std::int32_t thread_count_for(unsigned hardware_threads, std::optional<std::int32_t> most = std::nullopt);

boost::asio::awaitable<Result<TranscriptionResult>> wirrel_transcribe_file(
    TranscriptionEngine engine, std::filesystem::path audio, std::optional<std::string> language,
    TranscriptionProgressCallback on_progress, bool translate, std::shared_ptr<std::atomic<bool>> preempt,
    WirrelTranscribeOptions options = {});

}  // namespace tavrin::integrations::transcription
