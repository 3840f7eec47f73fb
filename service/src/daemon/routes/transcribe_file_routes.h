// POST /transcribe-file and POST /transcribe-file/stream: one file of this machine through the
// speech engine, answered whole or streamed as server-sent events ("queued", "progress", then
// "done" or "error"). Nothing is written to the vault; the streamed job runs to its end even
// when its client goes away.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

void register_transcribe_file_routes(Router& router);

// The largest transcribed seconds reported so far in one stream; a report never moves it back.
class TranscribedHighWater {
 public:
  double raise(std::optional<double> reported);

 private:
  std::mutex mu_;
  double mark_ = 0;
};

// One streamed item as its server-sent event: named after the item's text member "type" (else
// "progress"), its data the item as compact JSON on one line.
std::string stream_event_from_item(const nlohmann::json& item);

// The "progress" item of one engine report.
nlohmann::json transcribe_progress_item(TranscribedHighWater& mark, std::optional<double> duration,
                                        std::optional<double> transcribed_secs, float engine_fraction,
                                        const std::string& text, std::uint64_t completed_segments);

}  // namespace tavrin::daemon::server
