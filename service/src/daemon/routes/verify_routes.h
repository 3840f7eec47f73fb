// The self-test routes of the set-up screens: each check answers 200 with its bare step record,
// whatever the check found.
#pragma once

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

void register_verify_routes(Router& router);

}  // namespace tavrin::daemon::server
