// POST /demo/provision: fetches the made-up household and seeds the demo vault; answers 200
// with the vault's summary, 409 without a home folder, 502 with `why` when fetching or seeding
// failed.
#pragma once

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

void register_demo_routes(Router& router);

}  // namespace tavrin::daemon::server
