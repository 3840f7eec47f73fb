// POST /dreamer/trigger: the body read as the trigger's request, the round trigger run with it
// (dreamer_trigger/dreamer_trigger.h) and its reply written as it is. A body that does not read
// is refused before, in plain text.
#pragma once

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

void register_dreamer_trigger_routes(Router& router);

}  // namespace tavrin::daemon::server
