// Trails: the six kinds of breadcrumb source that the desktop application offers to connect,
// with the active identity's sources of each, and the setup notes of the two kinds connected
// through a signed-in command-line session (WhatsApp, Telegram).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "models/app_config.h"

namespace tavrin::daemon::breadcrumbs {

// The six trails in their fixed order, as JSON objects.
nlohmann::json build_trails(const models::AppConfig& config,
                            const std::optional<models::BreadcrumbSource>& phone);

// {"ok": true, "trails": [...]} or the configuration's load failure.
nlohmann::json list_trails();

// The served note of "whatsapp" or "telegram" (exact); none for any other kind.
std::optional<std::string> trail_setup_note(std::string_view kind);

}  // namespace tavrin::daemon::breadcrumbs
