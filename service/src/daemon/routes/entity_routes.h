// The routes through which the desktop reads and edits the active identity's entity notes and
// writes documents into the Notes folder: GET /entity/:entity_type/:slug, POST …/notes,
// POST …/field and POST /docs/write. Each edit is announced on the event bus after the write.
#pragma once

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

void register_entity_routes(Router& router);

}  // namespace tavrin::daemon::server
