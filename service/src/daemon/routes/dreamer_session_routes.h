// The routes that watch and steer this vault's agent sessions: the overview of the live
// sessions (GET /dreamer/sessions), one session's screen (GET /dreamer/sessions/pane), ending a
// session (POST /dreamer/sessions/kill) and the person's own session (POST
// /dreamer/sessions/start). Only this vault's sessions are read or ended: another vault's, or a
// session that is not the service's, is refused by name.
#pragma once

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

void register_dreamer_session_routes(Router& router);

}  // namespace tavrin::daemon::server
