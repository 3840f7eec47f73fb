#include "workers/other_editions/utility_cron/utility_cron.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdlib>
#include <optional>

#include "base/log.h"
#include "integrations/agents/round_launch.h"
#include "services/consent_gate/consent_gate.h"
#include "time/rfc3339.h"
#include "time/time_zone.h"
#include "utils/app_names.h"
#include "utils/async/blocking_bridge.h"
#include "workers/dreamer/run_briefs.h"
#include "workers/other_editions/utility_cron/utility_brief.h"
#include "workers/periodic_interval.h"

namespace tavrin::workers {
namespace {

constexpr std::string_view kLog = "tavrin::workers::utility_cron";

// A whole number from `low` to `high`; none for anything else, an empty text among them.
std::optional<long> bounded_setting(const char* text, long low, long high) {
  if (!text || !*text) return std::nullopt;
  const std::string_view s(text);
  long value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace

bool utility_cron_pass(const UtilityCronInputs& in) {
  if (auto consent = services::require_agent_consent(in.vault); !consent) {
    TV_ERROR(kLog, "Utility cron run failed: {}", consent.error().to_string());
    return false;
  }
  const timefmt::Instant now = in.clock ? in.clock() : timefmt::now();
  // The brief names the time in UTC; the log line the local hour the person lives by.
  const std::string brief = utility_cron_brief(timefmt::config_timestamp_text(now), in.vault,
                                               app_tools_brief_section(), utils::app_name());
  const auto local = timefmt::TimeZone::local().to_local(now);
  TV_INFO(kLog, "Utility cron: spawning Claude Code session (hour={:02})", local ? local->wall.hour : 0);
  if (in.emit) in.emit("utility-cron-started", nlohmann::json::object());

  const std::string kind = "utility-" + std::to_string(now.seconds);
  auto session = in.start_round
                     ? in.start_round(in.claude_program, kind, brief, in.vault)
                     : integrations::agents::start_round_session(in.claude_program, kind, brief, in.vault);
  if (!session) {
    TV_ERROR(kLog, "Utility cron run failed: {}",
             std::move(session.error()).context("Failed to spawn utility Claude session").to_string());
    return false;
  }
  TV_INFO(kLog, "Utility cron session spawned: {}", *session);
  if (in.emit) in.emit("utility-cron-spawned", nlohmann::json(*session));
  return true;
}

boost::asio::awaitable<void> run_utility_cron(UtilityCronInputs inputs) {
  TV_INFO(kLog, "Starting utility Claude cron (hourly batched utility pass)");
  TV_INFO(kLog, "Claude path: {}", inputs.claude_program);
  TV_INFO(kLog, "Enabled: {}  Min interval: {}s", inputs.enabled, inputs.min_interval.count());
  PeriodicInterval interval(inputs.tick);
  // Kept in the task only: the first tick after a service start runs the pass again.
  std::optional<std::chrono::steady_clock::time_point> last_run;
  while (true) {
    co_await interval.tick();
    if (!inputs.enabled) {
      TV_DEBUG(kLog, "Utility cron disabled, skipping");
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    if (last_run && std::chrono::duration_cast<std::chrono::seconds>(now - *last_run) < inputs.min_interval)
      continue;
    auto job = [&inputs]() -> Result<bool> { return utility_cron_pass(inputs); };
    auto started = co_await utils::spawn_blocking_and_wait(std::move(job));
    if (!started)
      TV_ERROR(kLog, "Utility cron run failed: {}", started.error().to_string());
    else if (*started)
      last_run = now;
  }
}

WorkerHandle start_utility_cron(boost::asio::io_context& io, const WorkerContext& c) {
  UtilityCronInputs inputs;
  inputs.vault = c.vault_dir;
  inputs.claude_program = c.claude_program;
  inputs.emit = c.emit;
  if (auto tick = bounded_setting(std::getenv("QUOBEL_UTILITY_CRON_TICK_MS"), 1, 60'000))
    inputs.tick = std::chrono::milliseconds(*tick);
  if (auto every = bounded_setting(std::getenv("QUOBEL_UTILITY_CRON_INTERVAL_SECONDS"), 0, 3600))
    inputs.min_interval = std::chrono::seconds(*every);
  return spawn_worker_task(io, run_utility_cron(std::move(inputs)));
}

}  // namespace tavrin::workers
