// POST /questions/card {card, text, new}: files a question card in the person's tree after the
// checks every card passes (services/question_card_filing.h). A round's sandbox holds the cards'
// folders read-only, so this is how its tools ask the person and close their own cards while it
// runs. Answers the ApiReply envelope: `filed` (false: a new card's name was taken), or the
// refusal as `error`.
#pragma once

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

void register_question_card_routes(Router& router);

}  // namespace tavrin::daemon::server
