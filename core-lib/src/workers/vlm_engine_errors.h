// Text tests on the error message of a caption engine (Ollama or SwiftLM). The dispatch loop
// uses the first to tell a caption failure caused by the surroundings from one of the asset,
// and the second to count the runner failures that feed the caption circuit breaker.
#pragma once

#include <string_view>

namespace tavrin::workers {

// The engine is not there at all: "ollama not available" or "swiftlm not available", in any
// ASCII letter case.
bool is_engine_unavailable_error(std::string_view message);

// The engine's runner failed in a way that says nothing about the image (the runner ended, an
// HTTP 500 or 503 from Ollama, a refused connection, a timed-out call). Letter case matters.
bool is_vlm_runner_failure(std::string_view message);

}  // namespace tavrin::workers
