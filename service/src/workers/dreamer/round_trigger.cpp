/*
 * Turns a start request into either a new tmux session or the name of the one already live, and
 * both count as success. trigger_dreamer_round parses the cadence and looks for a live round
 * without a lock, then hands over to spawn_dreamer_cadence_session, which asks for consent, looks
 * again under the launch lock, builds the brief and launches. DreamerRoundStarter puts the same
 * path behind the RoundStarter interface, so its users get the same refusals and adoption.
 */
#include "workers/dreamer/round_trigger.h"

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "integrations/agents/agent_cli.h"
#include "integrations/agents/round_bookkeeping.h"
#include "integrations/agents/round_launch.h"
#include "integrations/agents/round_starter.h"
#include "integrations/agents/session_names.h"
#include "integrations/agents/tmux_program.h"
#include "services/consent_gate/consent_gate.h"
#include "services/demo_dataset/household_seed.h"
#include "services/period_close/run_transitions.h"
#include "time/civil.h"
#include "time/rfc3339.h"
#include "time/strftime.h"
#include "time/time_zone.h"
#include "utils/async/blocking_bridge.h"
#include "utils/global_event.h"
#include "workers/dreamer/run_briefs.h"

namespace tavrin::workers {

namespace agents = integrations::agents;

namespace {

constexpr std::string_view kLog = "tavrin::workers::dreamer_cron";

// The offset is looked up for the very instant being printed, so the text stays right across a
// daylight-saving change.
std::string local_now_rfc3339() {
  const timefmt::Instant at = timefmt::now();
  return timefmt::format_rfc3339(at, timefmt::TimeZone::local().offset_at(at));
}

std::string local_today() {
  const timefmt::Instant at = timefmt::now();
  const auto local = timefmt::TimeZone::local().to_local(at);
  // Without a local time the date falls back to the first ten characters of the RFC 3339 text, its
  // YYYY-MM-DD part.
  if (!local) return timefmt::format_rfc3339(at).substr(0, 10);
  return timefmt::format(local->wall, "%Y-%m-%d", local->offset_seconds);
}

std::string era_text(const std::optional<SelectedEra>& era) {
  return era ? "Some(\"" + era->id + "\")" : "None";
}

// A failed start of a round about a period is an interruption of that period's close run, so
// the run shows that its round never came up.
void record_failed_spawn(const std::filesystem::path& vault, const std::string& period,
                         const std::string& launched_at) {
  // The two times become the started and stopped ends of the interruption, so launched_at has to
  // be read before the launch.
  auto recorded =
      services::period_close::write_period_close_run_state(vault, period, launched_at, local_now_rfc3339());
  // A failed write is only logged; the caller goes on to return the launch error.
  if (!recorded)
    TV_WARN(kLog, "Failed to record the failed spawn against {}: {}", period, recorded.error().to_string());
}

// Keeps only the vault and asks for the agent program on each call. The era stays unset, and the
// trigger's answer text is dropped, so a caller cannot tell a new session from an adopted one.
class DreamerRoundStarter final : public agents::RoundStarter {
 public:
  explicit DreamerRoundStarter(std::filesystem::path vault) : vault_(std::move(vault)) {}

  Result<void> start_round(const agents::RoundRequest& request) override {
    RoundStartRequest start;
    start.vault = vault_;
    start.agent_program = agents::locate_claude_cli_cached(request.agent_cli);
    start.brief = request.brief;
    start.period = request.period;
    start.map = request.map;
    start.cadence = request.cadence;
    auto answer = trigger_dreamer_round(start);
    if (!answer) return fail(std::move(answer.error()));
    return {};
  }

 private:
  std::filesystem::path vault_;
};

}  // namespace

std::optional<Error> demo_household_refusal_text(const std::filesystem::path& vault) {
  if (!services::demo::vault_is_demo_household(vault)) return std::nullopt;
  return Error(std::string(kDemoHouseholdRefusal));
}

std::optional<std::string> find_running_round_session(std::string_view cadence,
                                                      const std::optional<std::string>& period,
                                                      const std::optional<std::string>& map) {
  auto names = agents::list_round_tmux_sessions();
  // A failed listing lets the caller go on to the launch instead of stopping here.
  if (!names) return std::nullopt;
  return agents::match_round_session(std::move(*names), cadence, period, map);
}

// A period that does not normalize or a map that is no slug is left out, not refused: period_close
// with " 2025-03 " gives `dreamer-period-close-2025-03`, with "March" just `dreamer-period-close`.
// The double dash sets a map apart from a period.
std::string round_session_base_name(DreamerCadence cadence, const std::optional<std::string>& period,
                                    const std::optional<std::string>& map) {
  std::string name = "dreamer-" + std::string(cadence_wire_name(cadence));
  if (auto p = agents::normalize_period_arg(period ? std::optional<std::string_view>(*period) : std::nullopt))
    name += "-" + *p;
  if (map)
    if (auto slug = agents::parse_kebab_slug(*map)) name += "--" + *slug;
  return name;
}

Result<std::string> trigger_dreamer_round(const RoundStartRequest& request) {
  // Comes before any logging or publishing, so a demo household leaves no trace of the attempt.
  // The start repeats the check because it can also be called directly.
  if (auto refusal = demo_household_refusal_text(request.vault)) return fail(std::move(*refusal));
  const auto cadence = parse_cadence(request.cadence);
  if (!cadence) {
    TV_WARN(kLog, "Refusing unknown dreamer cadence {}: add an arm to parse_cadence", request.cadence);
    return fail("unknown dreamer cadence " + request.cadence);
  }
  const std::string_view variant = cadence_variant_name(*cadence);
  TV_INFO(kLog, "Dreamer trigger for cadence: {} (era: {})", variant, era_text(request.era));
  // Shared by the early look and the one under the lock, so an adopted round gives the same answer
  // and log line either way.
  const auto adopt = [&](const std::string& session) {
    TV_INFO(kLog, "Dreamer trigger for {} adopted live session {} instead of spawning a second", variant,
            session);
    return std::string(kAlreadyRunningPrefix) + session;
  };
  // This look comes before the consent gate, so a round that is already live is reported without
  // asking for consent. It can miss a round another caller is just launching, which the second
  // look catches.
  if (auto live = find_running_round_session(request.cadence, request.period, request.map))
    return adopt(*live);
  auto spawned = spawn_dreamer_cadence_session(request, *cadence);
  if (!spawned) return fail(std::move(spawned.error()));
  if (spawned->adopted) return adopt(spawned->session);
  return "Dreamer session spawned (cadence=" + std::string(variant) + ")";
}

Result<SpawnedRound> spawn_dreamer_cadence_session(const RoundStartRequest& request, DreamerCadence cadence) {
  // Both refusals are settled before the lock is taken, so they do not wait for a launch in
  // progress.
  if (auto refusal = demo_household_refusal_text(request.vault)) return fail(std::move(*refusal));
  if (auto consent = services::require_agent_consent(request.vault); !consent)
    return fail(std::move(consent.error()));

  // The look and the launch are one step under the launch lock: two callers that both saw no
  // live round would otherwise each start one.
  return utils::with_launch_lock([&]() -> Result<SpawnedRound> {
    if (auto live = find_running_round_session(request.cadence, request.period, request.map))
      return SpawnedRound{*live, true};
    const std::string_view variant = cadence_variant_name(cadence);
    RunBriefRequest brief_request;
    brief_request.cadence = cadence;
    brief_request.start.now = local_now_rfc3339();
    brief_request.start.today = local_today();
    brief_request.start.vault = request.vault;
    brief_request.era = request.era;
    brief_request.brief = request.brief;
    brief_request.period = request.period;
    brief_request.map = request.map;
    std::string brief = assemble_run_brief(brief_request, configured_locale_state());

    TV_INFO(kLog, "Spawning dreamer Claude Code session ({})", variant);
    // Published ahead of the launch, so a launch that fails leaves this event without a
    // "dreamer-spawned" after it. An adopted round has returned above and publishes neither.
    utils::publish_global_event("dreamer-started", nlohmann::json{{"cadence", variant}});

    const std::string base = round_session_base_name(cadence, request.period, request.map);
    // The file carries the base name because the brief must be complete before start_round_session
    // returns the full session name. A money round without period or map gets
    // `.tmp/args-dreamer-money-round.json`.
    brief += "\n\nYour arguments file for the app's tools is `.tmp/args-" + base + ".json`.";
    const std::string launched_at = local_now_rfc3339();
    auto session = agents::start_round_session(request.agent_program, base, brief, request.vault);
    if (!session) {
      // Only a period that normalizes names a close run to record against: " 2026-05 " is passed
      // on as `2026-05`, while a round without one just returns the error.
      if (auto period = agents::normalize_period_arg(
              request.period ? std::optional<std::string_view>(*request.period) : std::nullopt))
        record_failed_spawn(request.vault, *period, launched_at);
      return fail(std::move(session.error().context("Failed to spawn dreamer session")));
    }
    TV_INFO(kLog, "Dreamer session spawned: {}", *session);
    utils::publish_global_event("dreamer-spawned", nlohmann::json(*session));
    return SpawnedRound{*session, false};
  });
}

std::shared_ptr<agents::RoundStarter> dreamer_round_starter(std::filesystem::path vault) {
  return std::make_shared<DreamerRoundStarter>(std::move(vault));
}

}  // namespace tavrin::workers
