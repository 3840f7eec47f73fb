// The period-close routes of the bookkeeping screens: the views of the runs, the money round with
// its scope and the two layouts' sets of books, and the actions that record what the person did
// (a run's status, closing a period by hand, a correspondence entry, a material line's status).
// Every answer is an ApiReply with status 200; only a malformed body is refused before.
#pragma once

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

void register_period_close_routes(Router& router);

}  // namespace tavrin::daemon::server
