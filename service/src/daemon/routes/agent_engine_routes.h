// The routes behind the desktop's agent engine screens: whether Claude Code or the Codex CLI is
// signed in and with which plan, Claude Code's first-run prompts answered ahead, the engine
// chosen, the person's agent acceptance read, and the engine signed out through its own logout.
// The engines' account files hold tokens: only the members named here are read out of them, and
// nothing of theirs is logged.
#pragma once

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

void register_agent_engine_routes(Router& router);

}  // namespace tavrin::daemon::server
