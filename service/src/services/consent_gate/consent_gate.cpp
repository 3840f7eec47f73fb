/*
 * Turns the person's stored acceptance into a go-ahead or a refusal. The entry points build on
 * each other: the JSON form asks the plain one, which passes the current steady time to the timed
 * one, where the acceptance is looked up and a refusal logged.
 */
#include "services/consent_gate/consent_gate.h"

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "decisions/money_round/log_throttle.h"
#include "services/agent_files/browser_handover.h"

namespace tavrin::services {
namespace {

constexpr std::string_view kLog = "tavrin::services::consent_gate";

// The edition's own name, whatever the app is called on this machine: the card the person
// answers names the edition.
constexpr std::string_view kRefusal =
    "Not started: Quobel has not been allowed to work as you yet. Open Quobel and answer the card that says "
    "what "
    "that means (it appears during first run); then ask again.";

}  // namespace

Result<> require_agent_consent_at(const std::filesystem::path& vault,
                                  std::chrono::steady_clock::time_point now) {
  if (browser_handover_accepted(vault)) return {};
  const std::string shown = vault.string();
  // The throttle governs the log line alone; the refusal below is returned either way. The vault
  // path is passed as the text, so a different vault counts as news.
  if (decisions::log_throttle_allows_at("consent_gate.refused", shown, now, decisions::kLogThrottleWindow))
    TV_INFO(kLog, "Consent gate: refused to start an agent in {} (the acceptance card is unanswered)", shown);
  return std::unexpected(Error(std::string(kRefusal)));
}

Result<> require_agent_consent(const std::filesystem::path& vault) {
  return require_agent_consent_at(vault, std::chrono::steady_clock::now());
}

std::optional<nlohmann::json> consent_refusal_json(const std::filesystem::path& vault) {
  // Going through the gate gives HTTP replies the same decision, wording and throttled logging.
  auto consent = require_agent_consent(vault);
  if (consent) return std::nullopt;
  return nlohmann::json{
      {"error", consent.error().to_string()}, {"ok", false}, {"refused", "consent-pending"}};
}

}  // namespace tavrin::services
