// What counts as a Codex sign-in in its "auth.json": both programs read it (the account views, and
// the copy of the person's sign-in into the engines' homes).
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace tavrin::client {

// A non-empty "tokens"."access_token" or a non-empty top-level "OPENAI_API_KEY".
bool codex_auth_has_credentials(const nlohmann::json& auth);

}  // namespace tavrin::client
