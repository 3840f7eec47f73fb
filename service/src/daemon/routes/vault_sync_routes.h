// The /vault-sync routes: sync now (waits for the worker's pass), pull (wakes the worker and
// answers at once) and plan (a dry run of a sync on the blocking pool).
#pragma once

#include <chrono>

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

// POST /vault-sync/now, /vault-sync/pull and /vault-sync/plan. `now_wait` is how long a
// sync-now request waits for the worker's answer (280 seconds in the service).
void register_vault_sync_routes(Router& router, std::chrono::milliseconds now_wait);

}  // namespace tavrin::daemon::server
