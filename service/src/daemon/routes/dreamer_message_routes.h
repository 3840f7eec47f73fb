// The person's note into the running round (POST /dreamer/message) and a round's own word that
// it is done (POST /dreamer/complete, posted by `signal_run_complete`). A note goes into the
// newest live round of this vault that has not signalled completion; a completed round gets
// no more notes and its session ends two seconds later.
#pragma once

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

void register_dreamer_message_routes(Router& router);

}  // namespace tavrin::daemon::server
