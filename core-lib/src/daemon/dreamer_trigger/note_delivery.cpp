/*
 * Types a person's note into the session of a running round, or holds it when that round is
 * finishing. A held note moves to a detached task that polls until the session is no longer the
 * running one, then runs the trigger again with the stored request. The same hold is reached from
 * two places: before typing, when the session has signalled done, and after a failed typing, when
 * a second look finds the round finishing. A held note is tracked by a watch in a mutex-guarded
 * set, so the task and the service's stop share one record of whether its outcome is settled.
 */
#include "daemon/dreamer_trigger/note_delivery.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <mutex>
#include <set>

#include "base/log.h"
#include "daemon/dreamer_trigger/held_notes.h"
#include "daemon/state.h"
#include "integrations/agents/note_delivery_lock.h"
#include "utils/async/blocking_bridge.h"
#include "utils/async/rw_lock.h"

namespace tavrin::daemon::dreamer_trigger {

namespace {

namespace asio = boost::asio;
using nlohmann::json;

constexpr std::string_view kLog = "tavrin::daemon::dreamer_trigger";
constexpr std::string_view kHeldNoteDropped = "your held note was not delivered";

// A held note that goes undelivered was promised a new round: the person hears that it did not
// come, whether the round never ended, the second try failed or the service stopped first. The
// service ends its process without unwinding its tasks, so the watches of the held notes are
// listed for the stop to find.
class HeldNoteWatch;
// Guards the set and the settled_ flag of the watches in it, so a task that finishes while the
// service stops cannot have its note settled by both sides.
std::mutex held_watches_mu;
std::set<HeldNoteWatch*> held_watches;

class HeldNoteWatch {
 public:
  explicit HeldNoteWatch(const DeliveryContext& context) : context_(context) {
    std::lock_guard lock(held_watches_mu);
    held_watches.insert(this);
  }
  // The set stores this object's address. A copy would be unlisted, with a settled_ of its own,
  // and could report the same note a second time.
  HeldNoteWatch(const HeldNoteWatch&) = delete;
  HeldNoteWatch& operator=(const HeldNoteWatch&) = delete;
  // Leaving the set and the last settling happen under one lock, so the stop never walks onto a
  // watch that is being destroyed. After delivered() or dropped() the last call does nothing.
  ~HeldNoteWatch() {
    std::lock_guard lock(held_watches_mu);
    held_watches.erase(this);
    stopped_locked();
  }
  void delivered() {
    std::lock_guard lock(held_watches_mu);
    settled_ = true;
  }
  void dropped() {
    std::lock_guard lock(held_watches_mu);
    dropped_locked();
  }
  // The service stops (or the task goes) before the note was settled. Holds held_watches_mu.
  void stopped_locked() {
    if (settled_) return;
    TV_ERROR(kLog, "Held note for {}: the service stopped before the round ended; the note was not delivered",
             context_.session);
    // The mutex is already held and is not recursive, so this must be the _locked form; dropped()
    // would lock it again.
    dropped_locked();
  }

 private:
  void dropped_locked() {
    if (settled_) return;
    settled_ = true;
    if (context_.state && context_.state->emitter)
      context_.state->emitter->emit("dreamer-trigger-error",
                                    json{{"cadence", context_.cadence}, {"error", kHeldNoteDropped}});
  }

  // Refers to the task's own copy of the context. That copy is a coroutine parameter and so
  // outlives the watch, which is a local of the same coroutine.
  const DeliveryContext& context_;
  bool settled_ = false;  // guarded by held_watches_mu
};

// The text under `key`; empty when it is missing or not a text.
std::string text_of(const json& reply, std::string_view key) {
  const auto found = reply.find(key);
  return found != reply.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

// The watches stay listed: settling one does not change the set, so the loop's iterators remain
// valid, and a destructor that runs later finds settled_ true and stays silent.
void drop_held_notes_at_stop() {
  std::lock_guard lock(held_watches_mu);
  for (HeldNoteWatch* watch : held_watches) watch->stopped_locked();
}

asio::awaitable<Result<void>> type_under_delivery_lock(const TriggerEnv& env, const std::string& session,
                                                       const std::string& text) {
  // Held across the whole typing, including its suspensions, so another holder of this lock cannot
  // mix its keystrokes into the note.
  auto guard = co_await integrations::agents::note_delivery_lock().write();
  Result<void> typed;
  try {
    typed = co_await env.type_note(session, text);
  } catch (const std::exception& e) {
    // An exception becomes an ordinary error here, so the caller has one failure path and can
    // still choose to hold the note.
    typed = fail(std::string("the typing task failed: ") + e.what());
  }
  co_return typed;
}

// True once the session has signalled done, or when the running session for this cadence, period
// and map is none or another one. For session "a", a lookup that gives "b" or nothing means
// finishing; one that gives "a" does not.
bool round_session_is_finishing(const TriggerEnv& env, std::string_view session, std::string_view cadence,
                                const std::optional<std::string>& period,
                                const std::optional<std::string>& map) {
  if (env.signalled_complete(session)) return true;
  const auto live = env.find_running(cadence, period, map);
  return !live || *live != session;
}

asio::awaitable<json> deliver_note_into_round(const DeliveryContext& context) {
  // Looked up before typing, because text typed into a session that has signalled done would reach
  // a round that is ending.
  const bool signalled =
      utils::run_blocking([&context] { return context.env.signalled_complete(context.session); });
  if (signalled) co_return co_await hold_note_for_next_round(context, "it has signalled done");
  const std::string text = note_for_agent(context.note);
  Result<void> typed = co_await type_under_delivery_lock(context.env, context.session, text);
  if (!typed) co_return co_await answer_failed_typing(context, typed.error());
  TV_INFO(kLog, "Delivered the person's note into live session {} ({})", context.session, kTypedInto);
  co_return delivered_reply(context.scope(), context.session);
}

asio::awaitable<json> answer_failed_typing(const DeliveryContext& context, const Error& failure) {
  // The round may have ended between the first look and the typing, so it is looked at again. A
  // finishing round turns the failure into a held note; a round that is still live gets the
  // failure as its reply, with no second try.
  const bool finishing = utils::run_blocking([&context] {
    return round_session_is_finishing(context.env, context.session, context.cadence, context.period,
                                      context.map);
  });
  const std::string chain = failure.to_string();
  if (finishing) {
    const std::string reason = "the note could not be typed into it: " + chain;
    co_return co_await hold_note_for_next_round(context, reason);
  }
  co_return not_delivered_reply(context.scope(), context.session, chain);
}

asio::awaitable<json> hold_note_for_next_round(const DeliveryContext& context, std::string_view reason) {
  TV_INFO(kLog, "{} is finishing ({}); holding the note for the next round", context.session, reason);
  auto executor = co_await asio::this_coro::executor;
  // The task takes its own copy of the context because it runs on after this reply has been
  // returned, when the caller's object may be gone.
  asio::co_spawn(executor, deliver_held_note_after_round(context), asio::detached);
  co_return held_reply(context.scope(), context.session);
}

asio::awaitable<void> deliver_held_note_after_round(DeliveryContext context) {
  HeldNoteWatch watch(context);
  const auto started = std::chrono::steady_clock::now();
  // In place rather than on the blocking pool: a short listing, and a task that only ever waits
  // on its own timer is dropped cleanly when the service stops.
  auto look = [&context] { return context.env.find_running(context.cadence, context.period, context.map); };
  for (;;) {
    // No running session also differs from the name, so the loop ends both when the round is gone
    // and when another has taken its place.
    if (utils::run_blocking(look) != context.session) break;
    // Tested after the look and before the pause, so a round that ends during the last pause still
    // gets its note. With a limit of 60 s and a poll of 25 s, the looks fall at about 0, 25, 50
    // and 75 s, and the one at 75 s gives up.
    if (std::chrono::steady_clock::now() - started > context.env.held_limit) {
      TV_ERROR(kLog, "Held note for {}: the round did not end within 15 minutes; the note was not delivered",
               context.session);
      watch.dropped();
      co_return;
    }
    asio::steady_timer pause(co_await asio::this_coro::executor, context.env.held_poll);
    co_await pause.async_wait(asio::use_awaitable);
  }

  const json answer = co_await run_dreamer_trigger(context.state, context.request, context.env);
  const auto ok = answer.find("ok");
  // Only a boolean true counts as success; a missing "ok" or a value of another type falls through
  // to the dropped path.
  if (ok != answer.end() && *ok == true) {
    TV_INFO(kLog, "Held note after {} ended: {}", context.session, text_of(answer, "message"));
    watch.delivered();
    co_return;
  }
  TV_ERROR(kLog, "Held note after {} ended was not delivered: {}", context.session, text_of(answer, "error"));
  watch.dropped();
}

}  // namespace tavrin::daemon::dreamer_trigger
