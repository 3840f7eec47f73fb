// The page commands of the AI engine: which engine the vault uses and changing it
// (`engine_change_sheet`, `engine_change_apply`, `engine_check`, `agent_engine_choose`), the
// account (`claude_account`, `agent_engine_choice`, `claude_sign_out`), and whether it can work
// (`engine_step`, `engine_gate`).
#pragma once

#include "desktop/dispatcher.h"

namespace tavrin::desktop {

CommandTable engine_command_table();

}  // namespace tavrin::desktop
