// The support routes: GET /logs (the log view), GET /bug-report/preview (what a problem report
// would send, for the report dialog), POST /bug-report/submit (the signed report sent) and the
// troubleshooting routes under /troubleshoot.
#pragma once

#include "daemon/server/router.h"

namespace tavrin::daemon::support {

void register_support_routes(server::Router& router);

// POST /troubleshoot/launch, /troubleshoot/summarise, /troubleshoot/follow-up and
// /troubleshoot/follow-up/approval; register_support_routes registers them too.
void register_troubleshoot_routes(server::Router& router);

}  // namespace tavrin::daemon::support
