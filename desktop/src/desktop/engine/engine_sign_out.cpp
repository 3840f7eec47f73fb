/*
 * Signing out runs in a fixed order: ask the service which engine is in use, open the web sign-out
 * page if that is Claude, then post the sign-out. The steps come in as functions, and every
 * failure becomes a JSON object with `ok` false, so callers have a single shape to read. Nothing
 * is opened or posted until the engine is known.
 */
#include "desktop/engine/engine_sign_out.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "desktop/app_log.h"
#include "desktop/daemon_http.h"
#include "desktop/engine/agent_engine.h"
#include "desktop/shared_ops/pane_link.h"
#include "platform/default_app.h"

namespace tavrin::desktop {

namespace {

// Members in byte order, as every object the application assembles.
nlohmann::ordered_json refusal(std::string error) {
  nlohmann::ordered_json out;
  out["error"] = std::move(error);
  out["ok"] = false;
  return out;
}

}  // namespace

std::string claude_sign_out_address() {
  return fmt::format("https://{}/logout", claude_sign_in_host());
}

nlohmann::ordered_json claude_sign_out(const SignOutSteps& steps) {
  auto account_reply = steps.account();
  if (!account_reply) return refusal("Could not establish the AI account");
  auto account = codec::parse_json(*account_reply);
  if (!account) return refusal("Could not establish the AI account");
  std::optional<AgentHarness> engine;
  // The engine stays unset when the reply is no object, or when `engine` is absent, not text or
  // not a known name; all of these end in the same refusal.
  if (account->is_object())
    if (auto it = account->find("engine"); it != account->end() && it->is_string())
      engine = parse_agent_harness(it->get_ref<const std::string&>());
  if (!engine) return refusal("Unknown AI engine");
  if (*engine == AgentHarness::claude) steps.open_page(claude_sign_out_address());
  auto posted = steps.sign_out();
  if (!posted) return refusal(posted.error().to_string());
  auto reply = codec::parse_ordered_json(*posted);
  // A reply that is not JSON becomes the error text itself, so the person sees what the service
  // said.
  if (!reply) return refusal(std::move(*posted));
  // The service's own reply is passed on even if it reports a failure; its members are not
  // inspected here.
  return std::move(*reply);
}

// The lambdas capture nothing, so the returned steps can outlive this call.
SignOutSteps app_sign_out_steps() {
  return {
      [] { return daemon_get_json("/agent/account"); },
      [](std::string_view address) {
        // The sign-out goes ahead without the page: the engine's own sign-out is what counts.
        if (auto opened = platform::open_with_default_app(address); !opened)
          append_app_log("engine",
                         fmt::format("could not open the sign-out page: {}", opened.error().to_string()));
      },
      [] { return daemon_post_json("/agent/sign-out", "{}"); },
  };
}

}  // namespace tavrin::desktop
