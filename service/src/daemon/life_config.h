// The configuration the life pages read their folders from: loaded afresh on every call, with
// the defaults in place of a configuration that cannot be loaded (the pages never fail for it).
#pragma once

#include "models/app_config.h"

namespace tavrin::daemon {

models::AppConfig life_view_config();

}  // namespace tavrin::daemon
