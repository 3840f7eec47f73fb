// The support routes: GET /logs (the log view) and GET /bug-report/preview (what a problem
// report would send, for the report dialog).
#pragma once

#include "daemon/server/router.h"

namespace tavrin::daemon::support {

void register_support_routes(server::Router& router);

}  // namespace tavrin::daemon::support
