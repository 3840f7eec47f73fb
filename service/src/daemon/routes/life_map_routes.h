// The life map screen's routes, each answering the ApiReply envelope (`ok`, and `error` when
// false) with its file work on the blocking pool:
//   POST /life/map/sync     writes the life map's missing notes; `written`
//   GET  /life/map/view     `svg` of ?view= map, network or lifelines (null without a map),
//                           `people`, and `screen` when ?screen=true
//   GET  /life/map/person   ?slug= one person: labels, log, months and the who choices
//   POST /life/map/say      {"slug", "who", "words"}: a dated line in the person's note
#pragma once

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

void register_life_map_routes(Router& router);

}  // namespace tavrin::daemon::server
