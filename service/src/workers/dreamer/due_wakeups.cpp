/*
 * Starts a round for each wake-up whose time has come, using one time reading for the whole pass.
 * The wall time decides what is due, while the steady tick serves the memory of recent starts,
 * which a change of the system clock does not disturb. A wake-up is recorded as fired only after
 * its round started.
 */
#include "workers/dreamer/due_wakeups.h"

#include "base/log.h"
#include "codec/debug_text.h"
#include "integrations/agents/agent_cli.h"
#include "services/demo_dataset/household_seed.h"
#include "services/wakeups.h"
#include "time/time_zone.h"
#include "workers/dreamer/round_helpers.h"
#include "workers/dreamer/round_trigger.h"

namespace tavrin::workers {

namespace {
constexpr std::string_view kPassLog = "tavrin::workers::dreamer_cron";
}  // namespace

WakeupPassTime wakeup_pass_time_now() {
  const auto tick = std::chrono::steady_clock::now();
  return {timefmt::local_wall_time(timefmt::now()), tick};
}

void fire_due_wakeups(const std::filesystem::path& vault, const std::string& claude_cli) {
  fire_due_wakeups_at(vault, claude_cli, wakeup_pass_time_now());
}

void fire_due_wakeups_at(const std::filesystem::path& vault, const std::string& claude_cli,
                         const WakeupPassTime& when) {
  if (services::demo::vault_is_demo_household(vault)) return;
  for (const services::Wakeup& wakeup : services::load_wakeups(vault)) {
    // Sorted by time: the first one not yet due ends the due ones.
    if (wakeup.at.wall > when.local) break;
    // Attempts are remembered by wake-up id, so one just tried is passed over while later due ones
    // still get their turn.
    if (recently_started_at(wakeup.id, when.tick)) continue;
    if (auto live = find_running_round_session(wakeup.cadence, std::nullopt, wakeup.map)) {
      log_when_changed("Wake-up " + wakeup.id + " waits for the live round " + *live);
      // Leaves no start mark, so the next pass can try this wake-up again as soon as the live
      // round is gone.
      continue;
    }
    RoundStartRequest request;
    request.vault = vault;
    request.agent_program = integrations::agents::locate_claude_cli_cached(claude_cli);
    request.brief = services::wakeup_brief(wakeup);
    request.map = wakeup.map;
    request.cadence = wakeup.cadence;
    auto started = trigger_dreamer_round(request);
    if (started) {
      TV_INFO(kPassLog, "Wake-up {} ({} {}) started: {}", wakeup.id, wakeup.cadence,
              codec::debug_option(wakeup.map), *started);
      // The round is already running here, so a failed record is only logged and the start mark
      // below is still set.
      if (auto recorded = services::record_wakeup_fired(vault, wakeup, when.local); !recorded)
        TV_WARN(kPassLog, "Wake-up {}: started, but could not record it: {}", wakeup.id,
                recorded.error().to_string());
    } else {
      TV_WARN(kPassLog, "Wake-up {}: could not start its round: {}", wakeup.id, started.error().to_string());
    }
    // Set after a failed start too, which keeps a wake-up that cannot start from being tried on
    // every pass.
    mark_started_at(wakeup.id, when.tick);
  }
}

}  // namespace tavrin::workers
