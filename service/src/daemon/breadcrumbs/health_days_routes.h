// POST /breadcrumbs/apple-health/days: the phone's health days, merged under the phone health
// source; answers {"ok", "days", "entries", "refused"}.
// GET /life/month-timeline?month=YYYY-MM: the month timeline read through a read-only
// connection of its own, answered as the timeline's object with "ok" added; the index file is
// never created ("open {path}: {sqlite error}" when it is missing).
// Both run their work on the blocking pool.
#pragma once

#include "daemon/server/router.h"

namespace tavrin::daemon::breadcrumbs {

void register_health_days_routes(server::Router& router);

}  // namespace tavrin::daemon::breadcrumbs
