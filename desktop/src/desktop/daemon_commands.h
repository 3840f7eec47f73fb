// The page commands about the service: `daemon_get`, `start_daemon`, and the banner with its
// restart. The banner is drawn from what the supervisor last found; it asks the service nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/daemon_owned.h"
#include "desktop/dispatcher.h"

namespace tavrin::desktop {

// The service routes a page may read with `daemon_get`, each exactly as written (no query):
// any other path is refused before anything is sent, so no text of a page reaches a request line.
inline constexpr std::array<std::string_view, 1> kPageReadRoutes = {"/review/requests"};

// The banner reply as JSON text: "null", or {level,title,detail,action,reveal_log,report}.
std::string daemon_banner_json(const BannerState& state, bool user_stopped,
                               std::optional<std::uint64_t> pause, std::uint64_t now);

const CommandTable& daemon_command_table();

}  // namespace tavrin::desktop
