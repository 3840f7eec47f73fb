#include "daemon/run/console_control.h"

#include <fmt/core.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "base/log.h"
#include "daemon/dreamer_trigger/held_notes.h"
#include "daemon/run/startup_hooks.h"
#include "integrations/agents/review_notes.h"
#include "integrations/agents/sweeper/session_sweeper.h"
#include "integrations/agents/tmux_program.h"
#include "services/round_take/take_move.h"
#include "utils/async/blocking_bridge.h"
#include "utils/async/blocking_work.h"
#include "utils/console.h"

namespace asio = boost::asio;

namespace tavrin::daemon {
namespace {

constexpr std::string_view kLog = "tavrin::cli::daemon";
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long blocking work already running may take to finish once the service stops.
constexpr milliseconds kBlockingGrace{3000};
constexpr milliseconds kFinalPause{200};
constexpr milliseconds kGracePoll{20};
// How long a take's move of the person's index and branch may take to end its step.
constexpr milliseconds kTakeStepGrace{30000};

asio::awaitable<void> sleep_for(milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

// Lets a git command or file write that is under way finish, so it leaves no index.lock or
// temporary behind; waits at most until `deadline`.
asio::awaitable<void> let_blocking_work_finish(Clock::time_point deadline) {
  while (utils::blocking_work_in_flight() > 0 && Clock::now() < deadline) co_await sleep_for(kGracePoll);
  if (utils::blocking_work_in_flight() > 0)
    TV_WARN(kLog, "Stopping with {} blocking tasks still running", utils::blocking_work_in_flight());
}

// A take moving the person's index and branch under git's locks runs on the sync worker's own
// thread, which the grace above does not count: it ends its step (an index behind the branch
// would let the person's next commit take the round's work out), and none begins another.
asio::awaitable<void> let_takes_end_their_step() {
  const auto deadline = Clock::now() + kTakeStepGrace;
  while (!services::round_take::stop_takes(Clock::now()) && Clock::now() < deadline)
    co_await sleep_for(kGracePoll);
  if (!services::round_take::stop_takes(Clock::now()))
    TV_WARN(kLog, "Stopping while a round's take is still moving the vault's branch; its record finishes it");
}

// The agent sessions' own threads (the sweeper, the delayed reaps, the review notes' deliveries) end and are
// joined on the blocking pool, which the stop's grace below waits for.
asio::awaitable<void> stop_agent_session_threads() {
  auto stop = [] {
    integrations::agents::stop_session_sweeper();
    integrations::agents::stop_delayed_reaps();
    integrations::agents::stop_review_note_deliveries();
    return Result<void>{};
  };
  asio::co_spawn(co_await asio::this_coro::executor, utils::spawn_blocking_and_wait(std::move(stop)),
                 asio::detached);
}

void end(const StopActions& actions, int code) {
  if (actions.end_process) {
    actions.end_process(code);
    return;
  }
  std::fflush(nullptr);
  std::_Exit(code);
}

// A scheduler slot or queue that another task holds right now counts as work for this check;
// an empty slot counts as none.
bool gpu_work_pending(daemon::DaemonState& state) {
  auto slot = state.gpu_scheduler.try_get();
  if (!slot) return true;
  if (!slot->has_value() || !**slot) return false;
  return workers::gpu_scheduler_try_has_work(***slot).value_or(true);
}

}  // namespace

IdleClock::IdleClock(std::uint64_t requested_secs, milliseconds period)
    // Capped far beyond any real spell (about 31,700 years) so the milliseconds cannot overflow.
    : limit_(std::chrono::seconds(std::clamp<std::uint64_t>(requested_secs, 1, std::uint64_t{1} << 40))),
      period_(period) {}

bool IdleClock::check(bool busy) {
  if (busy) {
    idle_ = milliseconds(0);
    return false;
  }
  idle_ += period_;
  return idle_ >= limit_;
}

std::string_view console_event_name(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "CTRL_C";
    case SIGHUP:
      return "CTRL_CLOSE";
    case SIGTERM:
      return "CTRL_SHUTDOWN";
    default:
      return {};
  }
}

bool service_busy(daemon::DaemonState& state) {
  return daemon::daemon_event_receiver_count(state) > 0 || gpu_work_pending(state) ||
         state.transcription_active->load();
}

asio::awaitable<void> run_console_control_handler(std::shared_ptr<daemon::DaemonState> state,
                                                  StopActions actions) {
  asio::signal_set signals(co_await asio::this_coro::executor);
  boost::system::error_code ignored, ctrl_c;
  // A listener that cannot be registered is never heard; without Ctrl-C the handler goes on at
  // once as if it had come.
  signals.add(SIGHUP, ignored);
  signals.add(SIGTERM, ignored);
  signals.add(SIGINT, ctrl_c);
  int signal_number = SIGINT;
  if (!ctrl_c) {
    auto [wait_ec, received] = co_await signals.async_wait(asio::as_tuple(asio::use_awaitable));
    if (!wait_ec) signal_number = received;
  }
  signals.clear(ignored);

  const auto name = console_event_name(signal_number);
  TV_WARN(kLog, "[DAEMON_SHUTDOWN] pid={} signal={} graceful=true", ::getpid(), name);
  utils::console_print(fmt::format("\nShutting down ({})...\n", name));
  const auto stop_started = Clock::now();
  state->shutting_down.store(true);
  dreamer_trigger::keep_held_notes_at_stop();
  if (actions.remove_port_file) actions.remove_port_file();
  co_await let_takes_end_their_step();
  co_await stop_agent_session_threads();
  co_await reap_browser_verify_sessions_hook(std::chrono::seconds(3));
  co_await let_blocking_work_finish(stop_started + kBlockingGrace);
  co_await sleep_for(kFinalPause);
  end(actions, 0);
}

asio::awaitable<void> run_idle_shutdown(std::shared_ptr<daemon::DaemonState> state,
                                        std::uint64_t requested_secs, StopActions actions,
                                        milliseconds period) {
  IdleClock clock(requested_secs, period);
  asio::steady_timer timer(co_await asio::this_coro::executor);
  auto next = Clock::now();
  for (;;) {
    timer.expires_at(next);
    co_await timer.async_wait(asio::use_awaitable);
    next += period;
    if (state->shutting_down.load()) co_return;
    if (!clock.check(service_busy(*state))) continue;
    const auto idle_secs = std::chrono::duration_cast<std::chrono::seconds>(clock.idle()).count();
    utils::console_print(
        fmt::format("Idle for {}s (no jobs, no SSE subscribers) — self-reaping (--idle-shutdown {}s)\n",
                    idle_secs, requested_secs));
    state->shutting_down.store(true);
    dreamer_trigger::keep_held_notes_at_stop();
    if (actions.remove_port_file) actions.remove_port_file();
    const auto stop_started = Clock::now();
    co_await let_takes_end_their_step();
    co_await stop_agent_session_threads();
    co_await reap_browser_verify_sessions_hook(std::chrono::seconds(3));
    co_await let_blocking_work_finish(stop_started + kBlockingGrace);
    end(actions, 0);
    co_return;
  }
}

}  // namespace tavrin::daemon
