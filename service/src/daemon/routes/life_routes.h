// The life pages' routes and the review routes:
//   GET /life/months, GET and PUT /life/months/:period, GET /life/people, GET /home/narrative
//     bare JSON records; a month that cannot be read is 404 without a body, a failed save 400
//     with the error's outermost message as plain text
//   GET /life/era-candidates
//     the ApiReply envelope: `eras` newest first, or "Index not initialized" before the index opens
//   POST /review/open, GET /review/requests
//     JSON values with sorted keys; /review/open answers the ApiReply envelope
#pragma once

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

void register_life_routes(Router& router);

}  // namespace tavrin::daemon::server
