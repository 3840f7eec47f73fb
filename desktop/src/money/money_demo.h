// The made-up household offered on the money screens: the offer's words for where the page shows
// it (`money_demo_offer`), and having the service provision it and opening its vault in a window
// of its own (`money_demo_open`). The person's own vault is never touched.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "decisions/i18n/locale.h"

namespace tavrin::desktop::money {

// The offer for "first_run" or "empty_home" (exactly); any other placement is refused. Its
// `available` says whether the household can open now (`can_open`): a page offers it only then,
// so nobody is offered what would fail.
Result<nlohmann::json> money_demo_offer(std::string_view placement,
                                        const std::optional<std::string>& page_locale,
                                        const std::function<bool()>& can_open);
// The service's word (GET /demo/available) on the current vault's port; false without one.
bool demo_household_can_open();

// What opening reaches out to; the tests replace it.
struct DemoOpenSteps {
  std::function<std::optional<std::uint16_t>()> port;
  std::function<Result<std::string>(std::uint16_t port, std::string_view body)> post;
  std::function<Result<void>(const std::string& vault)> open;
  std::function<void(std::chrono::milliseconds)> sleep;
};
// The current vault's port file, the provisioning POST (300 s), open_vault_in_window, a real sleep.
DemoOpenSteps system_demo_open_steps();

// A service that is still starting gets 40 more reads of its port file, half a second apart.
inline constexpr int kDemoPortRetries = 40;
inline constexpr std::chrono::milliseconds kDemoPortWait{500};

// `money_demo_open`: the service's reply once the folder it names holds the made-up household and
// its window is open; else one "demo_failed" sentence in the locale.
Result<nlohmann::json> money_demo_open(const DemoOpenSteps& steps, const decisions::UiLocale& locale);

}  // namespace tavrin::desktop::money
