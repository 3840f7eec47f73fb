// The consent gate: no agent starts or is steered in a vault until the person has answered the
// acceptance card that says what letting an agent work as them means. The answer is the
// acceptance file the desktop writes (agent_files/browser_handover.h), read again on every
// call, so the gate and the app's own view of the card never disagree and an answer opens the
// gate for the next start without a restart. Agents cannot write that file: their settings
// deny it (agent_files/agent_settings.h), which is what makes the file the person's word.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

namespace tavrin::services {

// Success when the person's acceptance holds `acceptedAt`; else the refusal, logged at INFO at
// most once in ten minutes per vault (at once when another vault is refused in between). A
// file that is missing, unreadable or not one JSON object counts as no answer. Never fails
// otherwise.
Result<> require_agent_consent(const std::filesystem::path& vault);
// The same on a given clock, for the throttle.
Result<> require_agent_consent_at(const std::filesystem::path& vault,
                                  std::chrono::steady_clock::time_point now);

// None when consent is given; else {"error": <the refusal with its causes>, "ok": false,
// "refused": "consent-pending"}, the reply of the HTTP routes that start or steer agents.
std::optional<nlohmann::json> consent_refusal_json(const std::filesystem::path& vault);

}  // namespace tavrin::services
