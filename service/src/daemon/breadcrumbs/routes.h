// The /breadcrumbs routes: sources (list, save, remove, toggle), sync, the phone's health days
// and the month timeline, trails and setup notes.
#pragma once

#include "daemon/server/router.h"

namespace tavrin::daemon::breadcrumbs {

void register_breadcrumb_routes(server::Router& router);

}  // namespace tavrin::daemon::breadcrumbs
