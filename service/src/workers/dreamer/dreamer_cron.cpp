/*
 * Runs the periodic pass that starts agent rounds and notes each day's marker. The constructor
 * fills in the checks the caller left empty, start() loads the last marked day, and pass() then
 * works through the checks in order, reading the clock once before the bills night and again after
 * the wake-ups. The coroutine at the end ties this to a ticker, one pass per tick.
 */
#include "workers/dreamer/dreamer_cron.h"

#include <cstdlib>
#include <utility>

#include "base/log.h"
#include "services/config_service.h"
#include "time/strftime.h"
#include "time/strptime.h"
#include "utils/async/blocking_bridge.h"
#include "workers/dreamer/bills_night.h"
#include "workers/dreamer/due_wakeups.h"
#include "workers/dreamer/money_block.h"

namespace tavrin::workers {

namespace {

constexpr std::string_view kCronLog = "tavrin::workers::dreamer_cron";
// The edition's name in the daily marker; fixed when the program is built.
constexpr std::string_view kEditionName = "Quobel";

}  // namespace

DreamerCron::DreamerCron(DreamerCronInputs inputs, DreamerCronSteps steps)
    : inputs_(std::move(inputs)), steps_(std::move(steps)) {
  // These defaults capture copies of the vault and program, not `this`. They read `inputs_`
  // because the parameter `inputs` has already been moved from.
  if (!steps_.money_block)
    steps_.money_block = [vault = inputs_.vault, cli = inputs_.claude_cli] { money_block_check(vault, cli); };
  if (!steps_.bills_night)
    steps_.bills_night = [vault = inputs_.vault, cli = inputs_.claude_cli](timefmt::Date today) {
      run_bills_check_night(vault, cli, today);
    };
  if (!steps_.due_wakeups)
    steps_.due_wakeups = [vault = inputs_.vault, cli = inputs_.claude_cli] { fire_due_wakeups(vault, cli); };
}

timefmt::DateTime DreamerCron::local_now() const {
  return steps_.local_now ? steps_.local_now() : wakeup_pass_time_now().local;
}

void DreamerCron::start() {
  TV_INFO(kCronLog, "Starting dreamer cron (narrative / detective / weekly / monthly)");
  TV_INFO(kCronLog, "Claude path: {}", inputs_.claude_cli);
  TV_INFO(kCronLog, "Enabled: {}  Schedule: {:02}:00", inputs_.enabled, inputs_.schedule_hour);
  auto config = utils::run_blocking([] { return services::load_app_config(); });
  if (!config) {
    TV_WARN(kCronLog, "Dreamer cron: failed to load config: {}", config.error().to_string());
    return;
  }
  // Without a stored date `last_run_` stays empty, which equals no day, so the first pass that
  // reaches the schedule hour notes the marker.
  if (!config->last_claude_run_date) return;
  if (auto date = timefmt::parse_date(*config->last_claude_run_date, "%Y-%m-%d")) {
    last_run_ = *date;
    TV_INFO(kCronLog, "Dreamer cron loaded last run date: {}",
            timefmt::format(timefmt::DateTime{.date = *date}, "%Y-%m-%d"));
  }
}

void DreamerCron::pass() {
  utils::run_blocking(steps_.money_block);

  // Hour and date come from one reading, so the night handed on is the day whose hour was tested.
  const timefmt::DateTime at = local_now();
  // True on every pass within the hour, not once a night; the limit of one round a night is kept
  // by run_bills_check_night itself.
  if (inputs_.enabled && static_cast<unsigned>(at.hour) == inputs_.schedule_hour)
    utils::run_blocking([&] { steps_.bills_night(at.date); });
  if (!inputs_.enabled) {
    TV_DEBUG(kCronLog, "Dreamer cron disabled, skipping");
    return;
  }

  utils::run_blocking(steps_.due_wakeups);

  // Taken again: the wake-ups may have run into the hour, or out of it.
  const timefmt::DateTime after = local_now();
  if (static_cast<unsigned>(after.hour) != inputs_.schedule_hour) return;
  if (last_run_ == after.date) return;
  TV_DEBUG(kCronLog, "Dreamer cron: {} has no scheduled cadence", kEditionName);
  last_run_ = after.date;
}

boost::asio::awaitable<void> run_dreamer_cron(DreamerCronInputs inputs, DreamerCronSteps steps) {
  // Built before the next line moves `steps` away.
  PeriodicInterval ticker(steps.period, steps.ticks);
  DreamerCron cron(std::move(inputs), std::move(steps));
  cron.start();
  for (;;) {
    co_await ticker.tick();
    cron.pass();
  }
}

WorkerHandle start_dreamer_cron(boost::asio::io_context& io, const WorkerContext& context) {
  DreamerCronInputs inputs;
  inputs.vault = context.vault_dir;
  inputs.claude_cli = context.claude_program;
  DreamerCronSteps steps;
  steps.period =
      shortened_interval(std::getenv("QUOBEL_DREAMER_CRON_INTERVAL_SECONDS"), std::chrono::seconds(60));
  return spawn_worker_task(io, run_dreamer_cron(std::move(inputs), std::move(steps)));
}

}  // namespace tavrin::workers
