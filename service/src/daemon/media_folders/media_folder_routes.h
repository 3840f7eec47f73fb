// GET /media-folders (the candidate folders, the person's choice and which are in use) and POST
// /media-folders (stores a new choice of existing folders, then fits the configuration to this
// edition again).
#pragma once

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

void register_media_folder_routes(Router& router);

}  // namespace tavrin::daemon::server
