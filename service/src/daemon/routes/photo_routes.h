// The photo library routes: the bytes of one photo (GET /photos/:uuid, /original, /live, plain
// text errors), the folder explorer (GET /fda/explore, guarded by the FDA token), a photo
// rescan request (POST /photos/rescan), the photo access probe (GET /photos/probe) and the
// disk-access status of the voice memos (GET /fda/status).
#pragma once

#include <string_view>

#include "daemon/server/router.h"
#include "utils/async/notify.h"

namespace tavrin::daemon::server {

void register_photo_routes(Router& router);

// Signalled by POST /photos/rescan; created on first use.
utils::AsyncNotify& photo_rescan_signal();

// Equal texts, compared without an early exit on the first differing byte.
bool token_matches(std::string_view given, std::string_view expected);

}  // namespace tavrin::daemon::server
