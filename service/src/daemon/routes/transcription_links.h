// Steps of other modules that the transcription routes reach: the lookup behind POST
// /transcriptions/open, the link of a recorded answer to its question card, and the work of
// POST /retry.
// Each starts as a stand-in answering "… is not available in this build yet"; the module that
// provides the step plugs it in at start-up with set_transcription_links.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "daemon/server/router.h"
#include "services/registry_index/queries/retry_lists.h"
#include "services/transcription_workflow/open_lookup.h"

namespace tavrin::services {
struct RegistryIndex;
}

namespace tavrin::daemon::server {

// POST /retry once its body was read and its kind checked: with a note path, that one asset
// (the kind ignored); without one, a bulk retry of `kind`.
struct RetryRequest {
  std::optional<std::string> file_path;
  services::RetryKind kind = services::RetryKind::all;
};
using RetryHandler =
    std::function<boost::asio::awaitable<HttpResponse>(std::shared_ptr<DaemonState>, RetryRequest)>;

struct TranscriptionLinks {
  // The library note for `path` (absolute, or relative to `vault`), in two steps: what needs no
  // index (hashing a recording can take long), then, with the index lent or none, the rest.
  // The error's outermost message is the reply's `error`.
  std::function<Result<services::OpenLookupStart>(const std::string& path, const std::string& vault)>
      open_start;
  std::function<Result<std::string>(const services::OpenLookupStart& start,
                                    const services::RegistryIndex* index)>
      open_lookup;
  // Links the recorded memo's note to the question card it answers; the error's outermost
  // message is the reason the reply shows.
  std::function<Result<void>(const std::string& card, const std::string& memo_note)> attach_answer_clip{};
  // POST /retry after the route has read and checked the body.
  RetryHandler retry{};
};

// Replaces the links whose member is set; empty members keep what was there.
void set_transcription_links(TranscriptionLinks links);
// A copy of the current links, every member set.
TranscriptionLinks transcription_links();

}  // namespace tavrin::daemon::server
