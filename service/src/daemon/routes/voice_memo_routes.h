// The Voice Memos routes: POST /voice-memos/watch/start and /voice-memos/watch/stop steer the
// live watch; GET /voice-memos/access and /voice-memos/recording report on the app's Capture
// folder; POST /voice-memos/rescan asks the periodic voice watcher for a scan, which this
// platform does not run. Each takes the watcher lock for the shortest time.
#pragma once

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

void register_voice_memo_routes(Router& router);

}  // namespace tavrin::daemon::server
