// Signing the agent engine out so the person can sign in with another account: the provider's
// web sign-out page for Claude Code (so its browser sign-in starts afresh), then the service's
// sign-out of the engine itself.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

namespace tavrin::desktop {

// The outside steps, so tests can stand in for them.
struct SignOutSteps {
  // GET /agent/account: the reply text or the failure's.
  std::function<Result<std::string>()> account;
  // Hands an address to the person's browser without waiting; failures are the caller's to drop.
  std::function<void(std::string_view address)> open_page;
  // POST /agent/sign-out {}: the reply text or the failure's.
  std::function<Result<std::string>()> sign_out;
};

// "https://<Claude account host>/logout".
std::string claude_sign_out_address();

// Never fails: the service's sign-out reply as it came when it is JSON; else `ok` false with
// `error`: "Could not establish the AI account" (no account reply, or not JSON), "Unknown AI
// engine" (no `engine` of exactly "claude" or "codex"; nothing is posted then), or the post's
// text or failure. Only for "claude" is the sign-out page opened, before the post.
nlohmann::ordered_json claude_sign_out(const SignOutSteps& steps);

// The steps of this application: the current vault's service and the desktop's opener.
SignOutSteps app_sign_out_steps();

}  // namespace tavrin::desktop
