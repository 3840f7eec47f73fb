// The transcription self-test: a fixed English sentence is spoken into a sound file with
// espeak-ng and transcribed with the configured whisper model through an engine handle of the
// check's own (never the speech worker's, never through the GPU queue). The sample lives in a
// private folder of its own; checks run one at a time.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string_view>

#include "daemon/engine_check/verify_step.h"

namespace tavrin::daemon::verify {

inline constexpr std::string_view kTranscribePhrase =
    "Testing transcription. The quick brown fox jumps over the lazy dog.";

boost::asio::awaitable<engine_check::VerifyStepResult> verify_transcribe();

}  // namespace tavrin::daemon::verify
