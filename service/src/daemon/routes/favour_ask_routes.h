// The favour asks of the bookkeeping screens: ask for the monthly favour once a period is closed
// (through an after-close agent round, or as a question card when no agent program is
// installed), switch the asks off or back on, and record what the person answered. Every answer
// is an ApiReply with status 200; only a malformed body is refused before.
#pragma once

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

void register_favour_ask_routes(Router& router);

}  // namespace tavrin::daemon::server
