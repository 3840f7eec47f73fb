#include "money/money_demo.h"

#include <thread>

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "decisions/i18n/plural_text.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/daemon_http.h"
#include "desktop/demo/demo_commands.h"
#include "desktop/demo/demo_household.h"
#include "desktop/first_run_files.h"
#include "desktop/screen_locale.h"
#include "desktop/vault_windows.h"

namespace tavrin::desktop::money {
namespace {

using nlohmann::json;

std::string failed(std::string why, const decisions::UiLocale& locale) {
  // demo_failed_text adds the full stop.
  if (why.ends_with('.')) why.pop_back();
  return *demo_failed_text(std::move(why), locale);
}

}  // namespace

Result<json> money_demo_offer(std::string_view placement, const std::optional<std::string>& page_locale,
                              const std::function<bool()>& can_open) {
  const bool first_run = placement == "first_run";
  if (!first_run && placement != "empty_home")
    return fail(ErrorKind::invalid_input, "unknown placement " + std::string(placement));
  const decisions::UiLocale locale = resolve_ui_locale(page_locale);
  const auto text = [&](std::string_view key) { return decisions::i18n_text("money", key, {}, locale); };
  return json{{"accept", text("demo_offer_accept")},
              {"available", can_open()},
              {"decline", text("demo_offer_decline")},
              {"declinable", first_run},
              {"fetching", text("demo_fetching")},
              {"prominent", false},
              {"question", text(first_run ? "demo_offer_compact" : "demo_offer_question")},
              {"reassurance", first_run ? json(nullptr) : json(text("demo_offer_reassurance"))}};
}

bool demo_household_can_open() {
  const auto port = read_vault_daemon_port(current_vault_dir());
  if (!port) return false;
  // The service looks at the household's host for up to six seconds.
  auto reply =
      codec::parse_json(daemon_http_get(*port, "/demo/available", std::chrono::seconds(15)).value_or(""));
  if (!reply || !reply->is_object()) return false;
  const auto can = reply->find("can_open");
  const bool yes = can != reply->end() && can->is_boolean() && can->get<bool>();
  if (!yes) append_app_log("demo", "the made-up household is not offered: it cannot be opened now");
  return yes;
}

DemoOpenSteps system_demo_open_steps() {
  return {[] { return read_vault_daemon_port(current_vault_dir()); }, demo_provision_post,
          [](const std::string& vault) { return open_vault_in_window(vault); },
          [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
}

Result<json> money_demo_open(const DemoOpenSteps& steps, const decisions::UiLocale& locale) {
  std::optional<std::uint16_t> port = steps.port();
  for (int i = 0; !port && i < kDemoPortRetries; ++i) {
    steps.sleep(kDemoPortWait);
    port = steps.port();
  }
  if (!port) return fail(ErrorKind::unavailable, failed("the background helper is not running yet.", locale));
  const auto posted = steps.post(*port, "{}");
  if (!posted) return fail(posted.error().kind(), *demo_failed_text(posted.error().to_string(), locale));
  auto reply = codec::parse_json(*posted);
  if (!reply)
    return fail(ErrorKind::malformed,
                *demo_failed_text("unreadable reply: " + reply.error().to_string(), locale));
  if (reply->is_object()) {
    const auto ok = reply->find("ok");
    if (ok != reply->end() && ok->is_boolean() && ok->get<bool>()) {
      const auto named = reply->find("vault");
      const std::string vault = named != reply->end() && named->is_string() ? named->get<std::string>() : "";
      // The reply is only a claim: a folder without the marker may be the person's own vault.
      if (vault.empty() || !gui_vault_has_demo_household(vault))
        return fail(ErrorKind::invalid_input, demo_not_household_text(locale));
      if (auto opened = steps.open(vault); !opened)
        return fail(opened.error().kind(), *demo_failed_text(opened.error().to_string(), locale));
      append_app_log("demo", "opened the made-up household in its own window");
      return std::move(*reply);
    }
  }
  std::string why = "the helper did not say why";
  if (reply->is_object())
    if (const auto w = reply->find("why"); w != reply->end() && w->is_string()) why = w->get<std::string>();
  while (why.ends_with('.')) why.pop_back();
  return fail(*demo_failed_text(why, locale));
}

}  // namespace tavrin::desktop::money
