/*
 * Offers a made-up household and sets it up on request. The offer is fixed JSON chosen by
 * placement. Setting up posts to the vault's service, checks that the folder it names really is a
 * demo household, and only then opens it in a window. The port, the post and the window opening
 * come in through DemoProvisionSteps, so provision_demo itself does not depend on the real
 * service.
 */
#include "desktop/demo/demo_commands.h"

#include <chrono>
#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/debug_text.h"
#include "codec/json_read.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/daemon_http.h"
#include "desktop/demo/demo_household.h"
#include "desktop/demo/demo_leave.h"
#include "desktop/first_run_files.h"
#include "desktop/vault_windows.h"

namespace tavrin::desktop {

namespace {

constexpr std::chrono::seconds kProvisionLimit{300};

// `why` is inserted as it stands, so callers must pass it with its closing full stop.
std::string demo_sentence(std::string_view why) {
  return fmt::format("Couldn't set the demo up: {} Your own books are unaffected.", why);
}

CommandResult demo_offer_command(const CommandArgs& args, Shell&) {
  return page_result(demo_offer_json(args.text("placement")));
}

CommandResult provision_demo_command(const CommandArgs&, Shell&) {
  return page_result(provision_demo(system_demo_provision_steps()));
}

}  // namespace

Result<std::string> demo_offer_json(std::string_view placement) {
  nlohmann::ordered_json offer;
  if (placement == "first_run") {
    offer["question"] =
        "No business set up yet? I can put a made-up company's months in here — invented books, their own "
        "set, "
        "nothing of yours touched.";
    // The key stays in the reply as null, so both placements carry the same set of keys.
    offer["reassurance"] = nullptr;
    offer["accept"] = "Show me";
    offer["decline"] = "No thanks";
    offer["prominent"] = false;
    offer["declinable"] = true;
  } else if (placement == "empty_books") {
    offer["question"] =
        "No business set up yet, or just want to see how it goes? I can put a made-up company's months in "
        "here.";
    offer["reassurance"] = "They arrive as their own set of books, invented. Nothing of yours is touched.";
    offer["accept"] = "Show me";
    offer["decline"] = "No thanks";
    offer["prominent"] = true;
    offer["declinable"] = false;
  } else {
    return fail(ErrorKind::invalid_input, "unknown placement " + codec::debug_quoted(placement));
  }
  return offer.dump();
}

Result<std::string> demo_provision_post(std::uint16_t port, std::string_view json_body) {
  // The service refuses with 409 or 502 and its reason under `why`: the reason is what the person reads.
  return daemon_http_post_bytes(port, "/demo/provision", std::string(json_body), "application/json",
                                std::chrono::duration_cast<std::chrono::milliseconds>(kProvisionLimit), true);
}

DemoProvisionSteps system_demo_provision_steps() {
  // The port is read once, when the steps are built; with no port, provision_demo stops before it
  // posts anything.
  return {read_vault_daemon_port(current_vault_dir()), demo_provision_post,
          [](const std::string& vault) { return open_vault_in_window(vault); }};
}

Result<std::string> provision_demo(const DemoProvisionSteps& steps) {
  if (!steps.port) return fail(ErrorKind::unavailable, demo_sentence("the daemon is not running yet."));
  auto posted = steps.post(*steps.port, R"({"photos":false})");
  // The error keeps its kind, so callers can still tell failures apart; only the text is wrapped.
  if (!posted) return fail(posted.error().kind(), demo_sentence(posted.error().to_string() + "."));
  auto reply = codec::parse_ordered_json(*posted);
  if (!reply)
    return fail(ErrorKind::malformed, demo_sentence("unreadable reply: " + reply.error().to_string() + "."));
  if (reply->is_object()) {
    auto ok = reply->find("ok");
    // Only a real boolean true counts as success. "ok": 1 or "ok": "true" falls through to the
    // failure text below.
    if (ok != reply->end() && ok->is_boolean() && ok->get<bool>()) {
      auto named = reply->find("vault");
      std::string vault =
          named != reply->end() && named->is_string() ? named->get<std::string>() : std::string();
      // The reply is only a claim: a folder without the marker may be the person's own books.
      if (vault.empty() || !std::filesystem::path(vault).is_absolute() ||
          !gui_vault_has_demo_household(vault))
        return fail(ErrorKind::invalid_input, demo_sentence(kDemoNotHouseholdWhy));
      // By now the household has been made, so a failure here means only that its window did not
      // open.
      if (auto opened = steps.open(vault); !opened)
        return fail(opened.error().kind(), demo_sentence(opened.error().to_string() + "."));
      append_app_log("demo", "opened the made-up month in its own window");
      // With the replace handler, invalid UTF-8 in the reply becomes the replacement character;
      // the default handler would throw.
      return reply->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
  }
  // Used when the reply is not an object or its `why` is absent or not a string.
  std::string why = "the daemon did not say why";
  if (reply->is_object())
    if (auto w = reply->find("why"); w != reply->end() && w->is_string()) why = w->get<std::string>();
  return fail(demo_sentence(why + "."));
}

CommandTable demo_command_table() {
  // Provisioning may wait on the service for up to 300 s, so it runs as a task, while the offer
  // only builds a short text and runs directly.
  CommandTable table = {
      {"demo_offer", {Runs::direct, demo_offer_command}},
      {"provision_demo", {Runs::task, provision_demo_command}},
  };
  // Adds the commands for leaving the demo, so registering this one table covers both.
  table.merge(demo_leave_command_table());
  return table;
}

}  // namespace tavrin::desktop
