// The demo offer's words (`demo_offer`) and the command that has the service provision the made-up
// household and opens it in a window of its own (`provision_demo`), with the long request both
// demo commands send.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "desktop/dispatcher.h"

namespace tavrin::desktop {

// The offer for a placement, "first_run" or "empty_books" (exactly), as compact JSON with the
// keys question, reassurance, accept, decline, prominent, declinable; English in every locale.
// Any other placement: "unknown placement \"…\"".
Result<std::string> demo_offer_json(std::string_view placement);

// POST `json_body` to /demo/provision on 127.0.0.1:`port`, waiting up to 300 s: the reply's text,
// or the failure's text.
Result<std::string> demo_provision_post(std::uint16_t port, std::string_view json_body);

// What provisioning reaches out to; the tests replace it.
struct DemoProvisionSteps {
  std::optional<std::uint16_t> port;
  std::function<Result<std::string>(std::uint16_t port, std::string_view body)> post;
  std::function<Result<void>(const std::string& vault)> open;
};
// The current vault's port, demo_provision_post and open_vault_in_window.
DemoProvisionSteps system_demo_provision_steps();

// Asks for the demo with {"photos":false} and opens the vault the service names, once it said
// `ok` and that folder holds the made-up household: the service's reply as JSON text, or
// "Couldn't set the demo up: {why} Your own books are unaffected.".
Result<std::string> provision_demo(const DemoProvisionSteps& steps);

// `demo_offer`, `provision_demo` and `money_demo_leave`.
CommandTable demo_command_table();

}  // namespace tavrin::desktop
