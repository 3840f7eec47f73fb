// POST /questions/card {card, text, new, read_digest}: files a question card in the person's tree
// after the checks every card passes (services/question_card_filing.h: a card is a card). A
// round's sandbox holds the cards' folders read-only, so this is how its tools ask the person and
// close their own cards while it runs: for the calling round (daemon/server/round_caller.h; its
// identity and what it filed from the service's record of its session, never the request) it
// files new cards into its identity's folder and rewrites only the cards it filed that the person
// has not answered, each rewrite naming the card as its tool read it (`read_digest`) and refused
// when the card changed since, within one round's bounds, which its record keeps across a
// restart; a card refused is told to the person with the round's take notices. The person's own
// programs and the sessions the person watches pass only the checks every card passes. Answers
// the ApiReply envelope: `filed` (false: a new card's name was taken), or the refusal as `error`.
#pragma once

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

void register_question_card_routes(Router& router);

}  // namespace tavrin::daemon::server
