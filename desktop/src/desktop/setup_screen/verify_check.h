// `verify_check`: the set-up screen asks the service to prove that the AI engine answers
// ("engine", POST /verify/engine) and that the agent can drive a browser ("browser", POST
// /verify/browser), waits as long as each may take through watched_daemon_post, and answers a
// small record in the screen's language. It never fails once its arguments are read: an unknown
// check, a service that cannot be reached and any reply at all are records.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "decisions/i18n/locale.h"
#include "desktop/dispatcher.h"
#include "desktop/setup_screen/watched_post.h"

namespace tavrin::desktop {

// {"language", "locale"}: the locale's language, and the language with its region ("de-AT"), or
// the language alone when it has none.
nlohmann::ordered_json verify_request_body(const decisions::UiLocale& locale);

// The page's record of what the service answered (any JSON value): `ok` and `skipped` true only
// for the boolean true; `message` the "shell" text of the reply's `key` (its `args` filled in),
// else the reply's own `message` in this system's words, else null; `text`, `key`,
// `account_email`, `account_plan` when they are strings, else null.
nlohmann::ordered_json verify_answered_reply(const nlohmann::ordered_json& reply,
                                             const decisions::UiLocale& locale);

// The check of `kind` run to its record. A browser check the service says is still installing
// ("verify_browser_installing") is asked again at once, until `installing_bound` after the first
// request; then, as when the service could not be reached, the record says `reached_daemon` false.
nlohmann::ordered_json verify_check(std::string_view kind, const decisions::UiLocale& locale,
                                    const VerifyTimings& timings = {}, const WatchTrace& trace = {});

// The command: `kind` (text) and `locale` (optional text), the locale resolved for the vault.
CommandResult verify_check_command(const CommandArgs& args, Shell& shell);

}  // namespace tavrin::desktop
