// `caption`: asks the local Ollama server to describe one image file and prints the
// description on standard output. A diagnostic of the captioning path: no service, no queue and
// no note; the progress lines go to standard error.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "base/error.h"
#include "cli/cli.h"

namespace tavrin::cli {

// Fails with "Input file not found: {input}", "Failed to read image file", "Ollama is not
// reachable on {base}. Start the app first or run the bundled Ollama manually.", "Failed to list
// Ollama models: ...", "Model '{model}' not found. Pull it first with: curl ..." (after printing
// the available models) or "Failed to generate caption: ...".
boost::asio::awaitable<Result<>> run_caption(const Caption& cmd);

}  // namespace tavrin::cli
