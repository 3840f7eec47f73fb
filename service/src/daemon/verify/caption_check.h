// The caption self-test: the newest photo of the index is described in one sentence by the
// local vision model on Ollama, whatever backend the captioning worker is set to. The index is
// read-locked only for the one query; the photo is read on the blocking pool within a limit.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <string_view>

#include "base/error.h"
#include "daemon/engine_check/verify_step.h"

namespace tavrin::daemon {
struct DaemonState;
}

namespace tavrin::daemon::verify {

inline constexpr std::string_view kCaptionPrompt =
    "Describe this photo in one detailed sentence. Include what you see, the setting, and any notable "
    "details.";
inline constexpr std::chrono::seconds kPhotoReadLimit{105};

boost::asio::awaitable<engine_check::VerifyStepResult> verify_caption(DaemonState& state);

// The outcome of a failed generate request: skipped (Ollama not ready) when the request never
// got an answer or the model is not there, failed otherwise; the step's error is the outermost
// message.
engine_check::VerifyStepResult caption_generate_failure(const Error& error, std::string_view model);

}  // namespace tavrin::daemon::verify
