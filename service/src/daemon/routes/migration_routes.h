// The /migrations routes of the app's migration wizard: GET /migrations/status and
// /migrations/v4/preview read which data migrations are done or due and what the V4 migration
// would do; the POST routes start one migration job each (daemon/jobs/migration_jobs) and answer
// at once, or refuse while the same job is still running.
#pragma once

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

void register_migration_routes(Router& router);

}  // namespace tavrin::daemon::server
