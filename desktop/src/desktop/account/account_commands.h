// The account page's commands: its view (`account`), sign-in by e-mailed code
// (`account_send_code`, `account_verify`), signing out (`account_sign_out`), switching the monthly
// favour ask (`account_set_favour`) and choosing the account's team (`account_choose_team`).
#pragma once

#include <functional>
#include <string_view>

#include "base/error.h"
#include "desktop/dispatcher.h"

namespace tavrin::desktop::account {

// Signs out: the stored credential deleted, the cached access token dropped, the chosen team
// forgotten, "signed out" logged, then `hand_over` (the command starts one hand-over so the
// service drops its session). Cannot fail.
void sign_out(const std::function<void()>& hand_over);

// Tells the current vault's service whether the monthly favour ask may go out: POST
// /kovrix/asks/silence {"silenced": !asking, "reason": "user"} within 20 s. Fails with "the
// daemon is not running, so that could not be saved" (no port file), the HTTP client's text,
// the JSON reader's text, or the reply's `error` (an empty text too), else "not saved".
Result<void> set_favour_asking(bool asking);

// Records `workspace_id` as the account's team, appends "<utc time> <id>" to
// plan-chosen-team.txt in the logs folder, then `hand_over` (the command starts the hand-over
// that carries it). An id that is blank, longer than 200 bytes or holds a control character is
// refused ("that is not a team's workspace id").
Result<void> choose_account_team(std::string_view workspace_id, const std::function<void()>& hand_over);

CommandTable account_command_table();

}  // namespace tavrin::desktop::account
