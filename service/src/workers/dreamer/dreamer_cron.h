// The dreamer cron: the service's once-a-minute worker `dreamer_cron`. Each pass runs, one after
// the other on the blocking bridge, the checks that may start agent rounds on their own: the
// money block always; at the schedule hour the bills night; then the due wake-ups. This edition
// schedules no daily cadence, so at the schedule hour of a new day the loop only notes that. The
// checks log their own outcomes; the loop looks at no result and starts no round itself.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "time/civil.h"
#include "workers/manager.h"
#include "workers/periodic_interval.h"

namespace tavrin::workers {

// The schedule hour the service runs the cron with. The setting `claude_schedule_hour` does not
// move it.
inline constexpr unsigned kDreamerScheduleHour = 23;

// Given once at start; fixed for the loop's life.
struct DreamerCronInputs {
  std::filesystem::path vault;
  std::string claude_cli;  // the agent program the worker manager holds (empty when not found)
  unsigned schedule_hour = kDreamerScheduleHour;  // a local clock hour
  bool enabled = true;                            // false: only the money block runs
};

// What a pass calls. Empty members are the service's own: money_block_check,
// run_bills_check_night, fire_due_wakeups on the inputs' vault and program, the system's local
// wall clock, and a steady schedule of one minute.
struct DreamerCronSteps {
  std::function<void()> money_block;
  std::function<void(timefmt::Date today)> bills_night;
  std::function<void()> due_wakeups;
  std::function<timefmt::DateTime()> local_now;
  TickClock ticks;
  std::chrono::steady_clock::duration period = std::chrono::minutes(1);
};

// The loop's state between passes. Not thread-safe: one task owns it.
class DreamerCron {
 public:
  explicit DreamerCron(DreamerCronInputs inputs, DreamerCronSteps steps = {});

  // The three start lines, then the last run date from the configuration's
  // `last_claude_run_date` (a text that is not "%Y-%m-%d" counts as none, silently).
  void start();
  // One pass. Runs its checks on the calling thread through the blocking bridge.
  void pass();

  // The local day the daily marker last noted; never written back to the configuration.
  const std::optional<timefmt::Date>& last_run_date() const { return last_run_; }

 private:
  timefmt::DateTime local_now() const;

  DreamerCronInputs inputs_;
  DreamerCronSteps steps_;
  std::optional<timefmt::Date> last_run_;
};

// The worker's body: start, then a pass on every tick (the first at once; ticks missed while a
// pass ran long follow back to back until the schedule has caught up). Never returns; it ends
// when its task is dropped with the service.
boost::asio::awaitable<void> run_dreamer_cron(DreamerCronInputs inputs, DreamerCronSteps steps = {});

// The worker manager's start of `dreamer_cron`: the context's vault and agent program, the hour
// 23, enabled. QUOBEL_DREAMER_CRON_INTERVAL_SECONDS (1 to 60) shortens the minute for tests of
// the running service.
WorkerHandle start_dreamer_cron(boost::asio::io_context& io, const WorkerContext& context);

}  // namespace tavrin::workers
