/*
 * Drives the periodic index work from one coroutine. Each tick runs the incremental update on a
 * blocking worker, and its answer sets the pending flag that decides, with the tick number,
 * whether entities are refreshed too. Both helpers take the index slot from the shared state and
 * return quietly when it is empty; their failures are printed or logged and the loop goes on.
 * Results leave as console lines and as events on the state's emitter. Once the shutting-down flag
 * is seen, the loop removes the port file and then lets go of the handles and the state.
 */
#include "daemon/run/watch_loop.h"

#include <fmt/core.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "decisions/money_round/log_throttle.h"
#include "services/registry_index/rebuild/incremental_update.h"
#include "services/registry_index/store/entities.h"
#include "time/duration_text.h"
#include "utils/async/blocking_bridge.h"
#include "utils/console.h"

namespace asio = boost::asio;

namespace tavrin::daemon {
namespace {

constexpr std::string_view kLog = "tavrin::cli::daemon";
using Clock = std::chrono::steady_clock;

// The local time as the printed lines show it.
std::string clock_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // "HH:MM:SS" takes 8 characters and the terminator, so 16 bytes are enough.
  char text[16];
  return std::string(text, std::strftime(text, sizeof text, "%H:%M:%S", &local));
}

// Returns true when at least one note was re-indexed.
asio::awaitable<bool> catch_up_index(daemon::DaemonState& state) {
  auto slot = co_await state.registry_index->read();
  // The slot may be empty at either of two levels; both are tested before the triple dereference
  // below.
  if (!*slot || !**slot) co_return false;
  // Borrowed from `slot`, which lives in this coroutine's frame across the blocking update.
  const services::RegistryIndex& index = ***slot;
  if (index.build_in_progress.load()) {
    TV_INFO(kLog, "Full rebuild in progress, skipping incremental update");
    co_return false;
  }
  TV_DEBUG(kLog, "Starting incremental registry index update");
  const auto start = Clock::now();
  // Captured by reference: g++ 12 destroys a co_awaited temporary's captures twice.
  auto count = co_await utils::spawn_blocking_and_wait(
      [&index] { return services::registry_incremental_update(index.conn, index.registry_dir, {}); });
  const auto elapsed = timefmt::duration_text(Clock::now() - start);
  if (!count) {
    utils::console_print(fmt::format("[{}] Error: {}\n", clock_stamp(), count.error().to_string()));
    co_return false;
  }
  // An idle tick emits no event and leaves the caller's pending flag as it was; its log line
  // passes a throttle, as it could otherwise recur each minute.
  if (*count == 0) {
    if (decisions::log_throttle_allows("index.incremental",
                                       "Incremental update complete: 0 files re-indexed"))
      TV_INFO(kLog, "Incremental update complete: {} files re-indexed in {}", 0, elapsed);
    co_return false;
  }
  TV_INFO(kLog, "Incremental update complete: {} files re-indexed in {}", *count, elapsed);
  utils::console_print(fmt::format("[{}] Re-indexed {} files\n", clock_stamp(), *count));
  state.emitter->emit("incremental-update", {{"count", *count}});
  co_return true;
}

asio::awaitable<void> refresh_entities(daemon::DaemonState& state) {
  auto slot = co_await state.registry_index->read();
  if (!*slot || !**slot) co_return;
  auto result = co_await utils::spawn_blocking_and_wait([] { return services::run_entity_generation(); });
  if (!result) {
    TV_WARN(kLog, "Periodic entity refresh failed: {}", result.error().to_string());
    co_return;
  }
  const auto& s = *result;
  // The printed count and the event below use different sums. Two updated people print "2 changes"
  // and emit nothing, while one created event emits without a printed line.
  const auto changes = s.people_created + s.people_updated + s.places_created + s.places_updated +
                       s.groups_created + s.groups_updated;
  if (changes > 0)
    utils::console_print(fmt::format("[{}] Entity refresh: {} changes\n", clock_stamp(), changes));
  if (s.people_created + s.places_created + s.groups_created + s.events_created > 0)
    state.emitter->emit("entity-generation-complete", {{"people_created", s.people_created},
                                                       {"places_created", s.places_created},
                                                       {"groups_created", s.groups_created},
                                                       {"events_created", s.events_created}});
}

}  // namespace

bool entity_refresh_due(std::uint64_t tick, bool changes_pending) {
  // Tick 5 is due with changes pending and not without; tick 60 is due either way.
  return tick % 60 == 0 || (tick % 5 == 0 && changes_pending);
}

asio::awaitable<Result<>> run_watch_loop(WatchLoopInputs in) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  std::uint64_t tick = 0;
  // Starts true, so tick 5 refreshes the entities even if no note was re-indexed before it.
  bool changes_pending = true;
  // The first tick fires at once; a tick missed while work ran fires right after it.
  auto next = Clock::now();
  for (;;) {
    timer.expires_at(next);
    co_await timer.async_wait(asio::use_awaitable);
    // Advances from the planned time, not from now, so delays do not shift the schedule. With a 60
    // s period and work from 0 s to 130 s, the ticks planned for 60 s and 120 s follow at once,
    // and the next waits for 180 s.
    next += in.period;
    ++tick;
    // Tested after the wait and before any work, so a stop is noticed up to one period late and
    // the stopping tick never reaches after_tick.
    if (in.state->shutting_down.load()) break;
    // The short circuit keeps the catch-up from running on a skipped first tick. The flag is only
    // ever raised here, so an idle or failed update does not lose earlier changes.
    if (!(tick == 1 && in.index_caught_up) && co_await catch_up_index(*in.state)) changes_pending = true;
    if (entity_refresh_due(tick, changes_pending)) {
      // Cleared before the refresh and not restored on failure: a failed refresh is tried again
      // after a new re-index or at the next 60th tick.
      changes_pending = false;
      co_await refresh_entities(*in.state);
    }
    if (in.after_tick) in.after_tick(tick);
  }
  if (in.remove_port_file) in.remove_port_file();
  in.handles.clear();
  in.state.reset();
  co_return Result<>{};
}

}  // namespace tavrin::daemon
