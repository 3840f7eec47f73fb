// The transcription routes of the dictation screens and the command line: POST
// /transcriptions/import-file, /record, /delete-source-audio, /force-retranscribe, /delete,
// /abort and /open, POST /retry, GET /transcriptions and GET /queue/positions. Every handler
// takes the registry index slot for reading only and, when it also needs the GPU scheduler
// slot, takes the index slot first; events go out after both are released.
#pragma once

#include <string>

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

// The configured speech model, or "large-v3-turbo" when none is set or the configuration does
// not load: the model a queued transcription names.
std::string configured_whisper_model();

void register_transcription_routes(Router& router);

}  // namespace tavrin::daemon::server
