// Steps of other modules that the transcription routes reach: the lookup behind POST
// /transcriptions/open, the link of a recorded answer to its question card, and POST /retry.
// Each starts as a stand-in answering "… is not available in this build yet"; the module that
// provides the step plugs it in at start-up with set_transcription_links.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "daemon/server/router.h"
#include "services/transcription_workflow/open_lookup.h"

namespace tavrin::services {
struct RegistryIndex;
}

namespace tavrin::daemon::server {

struct TranscriptionLinks {
  // The library note for `path` (absolute, or relative to `vault`), in two steps: what needs no
  // index (hashing a recording can take long), then, with the index lent or none, the rest.
  // The error's outermost message is the reply's `error`.
  std::function<Result<services::OpenLookupStart>(const std::string& path, const std::string& vault)> open_start;
  std::function<Result<std::string>(const services::OpenLookupStart& start, const services::RegistryIndex* index)>
      open_lookup;
  // Links the recorded memo's note to the question card it answers; the error's outermost
  // message is the reason the reply shows.
  std::function<Result<void>(const std::string& card, const std::string& memo_note)> attach_answer_clip;
  // The whole POST /retry route.
  Handler retry;
};

// Replaces the links whose member is set; empty members keep what was there.
void set_transcription_links(TranscriptionLinks links);
// A copy of the current links, every member set.
TranscriptionLinks transcription_links();

}  // namespace tavrin::daemon::server
