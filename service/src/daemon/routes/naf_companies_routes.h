// POST /naf/companies: the agents' company questions (find, changes, sources), answered as
// JSON with status 200 whatever the outcome; a body that is not JSON is refused before.
#pragma once

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

void register_naf_companies_routes(Router& router);

}  // namespace tavrin::daemon::server
