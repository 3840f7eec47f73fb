// `transcribe --text-only`: one file transcribed inside this process with the speech engine,
// printed or saved; nothing reaches the vault or a running service.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdio>

#include "base/error.h"
#include "cli/cli.h"

namespace tavrin::cli {

// Progress goes to `err`, the transcript to `out` (or to the output file).
boost::asio::awaitable<Result<>> run_local_transcription(const Transcribe& cmd, std::FILE* err = stderr,
                                                         std::FILE* out = stdout);

}  // namespace tavrin::cli
