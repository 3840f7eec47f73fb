// GET and POST /naf/data-session: the desktop application hands the service the company
// database's access token (or says the person signed out) and reads what the service holds.
// The token itself never comes back in a reply.
#pragma once

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

void register_naf_data_session_routes(Router& router);

}  // namespace tavrin::daemon::server
