// Worker control: POST /process/start and /process/stop set and clear the state's
// workers_running flag (they start and stop no task) and announce it; POST /generate-entities
// starts an entity generation job and answers at once.
#pragma once

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

void register_worker_routes(Router& router);

}  // namespace tavrin::daemon::server
