/*
 * Gets a note to an agent round: types it into the live session, or stores it and starts a
 * detached task that waits for the round to end and then runs the original request through the
 * trigger again. That second run may start a round, reach another live one or hold the note anew.
 * The store entry is written before the task starts and removed when the task settles the note, so
 * an entry on disk means work still owed. At start, resume_held_notes turns the entries back into
 * tasks; at stop, keep_held_notes_at_stop logs the registered watches and leaves the entries
 * alone.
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

#include <fmt/format.h>

#include "base/log.h"
#include "daemon/dreamer_trigger/held_note_store.h"
#include "daemon/dreamer_trigger/held_notes.h"
#include "daemon/state.h"
#include "integrations/agents/note_delivery_lock.h"
#include "text/trim.h"
#include "utils/async/blocking_bridge.h"
#include "utils/async/rw_lock.h"

namespace tavrin::daemon::dreamer_trigger {

namespace {

namespace asio = boost::asio;
using nlohmann::json;

constexpr std::string_view kLog = "tavrin::daemon::dreamer_trigger";
constexpr std::string_view kHeldNoteDropped = "your held note was not delivered";

// Wall-clock time, because a hold is compared with the time after a restart, and a steady clock's
// values need not carry over from one run to the next.
std::int64_t unix_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A held note was promised a new round: the event stream says when it went in and when it was
// given up; the note leaves the store then, and not before, so a stop or a crash in between
// leaves it for the next start. The watches are listed for the stop to find: the service ends
// its process without unwinding its tasks.
class HeldNoteWatch;
// Guards both the set and the `settled_` flag of the watches in it.
std::mutex held_watches_mu;
std::set<HeldNoteWatch*> held_watches;

class HeldNoteWatch {
 public:
  // Registers the watch's own address and keeps a reference to the context, so the context must
  // outlive the watch and the watch must stay where it was built; that is why it cannot be copied.
  explicit HeldNoteWatch(const DeliveryContext& context) : context_(context) {
    std::lock_guard lock(held_watches_mu);
    held_watches.insert(this);
  }
  HeldNoteWatch(const HeldNoteWatch&) = delete;
  HeldNoteWatch& operator=(const HeldNoteWatch&) = delete;
  // Waits for a stop that is walking the set, so the stop cannot meet a watch that is already
  // destroyed.
  ~HeldNoteWatch() {
    std::lock_guard lock(held_watches_mu);
    held_watches.erase(this);
  }
  // `message`: the second try's answer.
  void delivered(std::string_view message) {
    if (!settle()) return;
    emit("dreamer-held-note-delivered", json{{"cadence", context_.cadence},
                                             {"map", map_json()},
                                             {"message", message},
                                             {"session", context_.session}});
  }
  // The next try took the note into a hold of its own: this one is settled without a word.
  void passed_on() { (void)settle(); }
  // Sends two events in this order: the specific one with the reason and session, then the general
  // trigger error with a fixed text.
  void dropped(std::string_view why) {
    if (!settle()) return;
    emit("dreamer-held-note-dropped", json{{"cadence", context_.cadence},
                                           {"error", why},
                                           {"map", map_json()},
                                           {"session", context_.session}});
    emit("dreamer-trigger-error", json{{"cadence", context_.cadence}, {"error", kHeldNoteDropped}});
  }
  // The service stops before the note was settled: it stays in the store. Holds held_watches_mu.
  void stopping_locked() const {
    TV_WARN(kLog,
            "Held note for {}: the service stopped before the round ended; the note is kept and goes to the "
            "next round after the service starts again",
            context_.session);
  }

 private:
  // Returns true to the first caller alone, so a note gets one final word. The lock covers just
  // the flag; removing the entry rewrites a file, and doing that outside the lock keeps other
  // watches and the stop from waiting on the disk.
  bool settle() {
    {
      std::lock_guard lock(held_watches_mu);
      if (settled_) return false;
      settled_ = true;
    }
    if (!context_.held_id.empty()) held_notes().remove(context_.held_id);
    return true;
  }
  json map_json() const { return context_.map ? json(*context_.map) : json(nullptr); }
  // Without a state or an emitter the event is skipped; the note has been settled by then all the
  // same.
  void emit(std::string_view event, json payload) const {
    if (context_.state && context_.state->emitter) context_.state->emitter->emit(event, std::move(payload));
  }

  const DeliveryContext& context_;
  bool settled_ = false;  // guarded by held_watches_mu
};

// The text under `key`; empty when it is missing or not a text.
std::string text_of(const json& reply, std::string_view key) {
  const auto found = reply.find(key);
  return found != reply.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

// Holds the lock over the whole walk, so what it calls on a watch must not take held_watches_mu
// again.
void keep_held_notes_at_stop() {
  std::lock_guard lock(held_watches_mu);
  for (const HeldNoteWatch* watch : held_watches) watch->stopping_locked();
}

asio::awaitable<Result<void>> type_under_delivery_lock(const TriggerEnv& env, const std::string& session,
                                                       const std::string& text) {
  // The guard lives to the end of the coroutine, so the lock is also released when typing fails.
  // The arguments are references and must stay valid until the awaited call has finished,
  // including the wait for the lock.
  auto guard = co_await integrations::agents::note_delivery_lock().write();
  Result<void> typed;
  try {
    typed = co_await env.type_note(session, text);
  } catch (const std::exception& e) {
    // An exception becomes a failed result, so the caller handles both in one place and can still
    // hold the note instead of losing it.
    typed = fail(std::string("the typing task failed: ") + e.what());
  }
  co_return typed;
}

bool round_session_is_finishing(const TriggerEnv& env, std::string_view session, std::string_view cadence,
                                const std::optional<std::string>& period,
                                const std::optional<std::string>& map) {
  if (env.signalled_complete(session)) return true;
  // With session "a": no live round or a live "b" gives true, a live "a" gives false.
  const auto live = env.find_running(cadence, period, map);
  return !live || *live != session;
}

asio::awaitable<json> deliver_note_into_round(const DeliveryContext& context) {
  // Asked before typing, so a round that has said it is done gets no text; the note is held
  // instead.
  const bool signalled =
      utils::run_blocking([&context] { return context.env.signalled_complete(context.session); });
  if (signalled) co_return co_await hold_note_for_next_round(context, "it has signalled done");
  const std::string text = note_for_agent(context.note, context.author);
  Result<void> typed = co_await type_under_delivery_lock(context.env, context.session, text);
  if (!typed) co_return co_await answer_failed_typing(context, typed.error());
  TV_INFO(kLog, "Delivered {} into live session {} ({})", note_owner(context.author), context.session,
          kTypedInto);
  co_return delivered_reply(context.scope(), context.session);
}

asio::awaitable<json> answer_failed_typing(const DeliveryContext& context, const Error& failure) {
  // Looks again after the failure, because the round may have ended while the note waited for the
  // lock or was being typed. A round that is still live gives the sender an error to act on, and
  // nothing is stored.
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
  // The task outlives the caller's context, so it gets its own copy.
  DeliveryContext held = context;
  held.held_at = unix_now_ms() / 1000;
  // Stored before the task is started: a crash between the two steps leaves an entry that the next
  // start picks up. The request is stored as it came, not the trimmed note, and the empty id is
  // replaced by the store.
  held.held_id = utils::run_blocking([&held] {
    return held_notes().add(HeldNote{{},
                                     held.cadence,
                                     held.period,
                                     held.map,
                                     held.session,
                                     held.held_at,
                                     held.request,
                                     held.author == NoteAuthor::round});
  });
  auto executor = co_await asio::this_coro::executor;
  asio::co_spawn(executor, deliver_held_note_after_round(std::move(held)), asio::detached);
  // Answers from `context`, since `held` has been moved into the task.
  co_return held_reply(context.scope(), context.session);
}

// Takes the context by value, so it lives in the coroutine's frame for as long as the task runs;
// `watch` refers to it and is destroyed first.
asio::awaitable<void> deliver_held_note_after_round(DeliveryContext context) {
  HeldNoteWatch watch(context);
  const auto limit_ms = std::chrono::duration_cast<std::chrono::milliseconds>(context.env.held_limit).count();
  // In place rather than on the blocking pool: a short listing, and a task that only ever waits
  // on its own timer is dropped cleanly when the service stops.
  auto look = [&context] { return context.env.find_running(context.cadence, context.period, context.map); };
  for (;;) {
    // No live round also differs from the session and ends the wait. This check comes before the
    // time limit, so a note whose round ended during a long stop of the service is still tried,
    // however old it is.
    if (utils::run_blocking(look) != context.session) break;
    // From the hold itself, which may lie before a restart.
    if (unix_now_ms() - context.held_at * 1000 > limit_ms) {
      TV_ERROR(kLog, "Held note for {}: the round did not end within 15 minutes; the note was not delivered",
               context.session);
      watch.dropped(fmt::format("the round {} did not end within 15 minutes", context.session));
      co_return;
    }
    asio::steady_timer pause(co_await asio::this_coro::executor, context.env.held_poll);
    co_await pause.async_wait(asio::use_awaitable);
  }

  // The request runs as if newly sent, but with the author and map of the hold, which are passed
  // beside it.
  const json answer =
      co_await run_dreamer_trigger(context.state, context.request, context.env, context.author, context.map);
  const auto ok = answer.find("ok");
  if (ok != answer.end() && *ok == true) {
    TV_INFO(kLog, "Held note after {} ended: {}", context.session, text_of(answer, "message"));
    // A note held again has a new entry with a new hold time, so its limit starts over. The new
    // entry is stored before "held" is answered, and the old one is removed after that, so at no
    // moment is the note without an entry.
    if (text_of(answer, "outcome") == "held")
      watch.passed_on();
    else
      watch.delivered(text_of(answer, "message"));
    co_return;
  }
  TV_ERROR(kLog, "Held note after {} ended was not delivered: {}", context.session, text_of(answer, "error"));
  watch.dropped(text_of(answer, "error"));
}

// Works on a copy of the list, so the tasks it starts may remove entries while the loop goes on.
asio::awaitable<void> resume_held_notes(std::shared_ptr<DaemonState> state, TriggerEnv env) {
  const auto notes = utils::run_blocking([] { return held_notes().snapshot(); });
  auto executor = co_await asio::this_coro::executor;
  for (const HeldNote& kept : notes) {
    const std::optional<std::string> note = kept.request.note;
    // `trimmed` points into `note`, which must stay alive until the text is copied into the
    // context below.
    const std::string_view trimmed = note ? text::trim(*note) : std::string_view();
    if (trimmed.empty()) {
      // A missing or blank note has nothing to deliver; its entry is removed so that it does not
      // come up at each start.
      utils::run_blocking([&kept] { return held_notes().remove(kept.id); });
      continue;
    }
    TV_INFO(
        kLog,
        "Held note for {} kept from before the start; it goes to the next {} round once that one has ended",
        kept.session, kept.cadence);
    // The initializers follow the member order of DeliveryContext. The old id and hold time are
    // kept: settling then removes this same entry, and the limit runs on from the first hold.
    DeliveryContext context{state,
                            env,
                            kept.request,
                            kept.cadence,
                            kept.session,
                            std::string(trimmed),
                            kept.period,
                            kept.map,
                            kept.id,
                            kept.held_at,
                            kept.from_round ? NoteAuthor::round : NoteAuthor::person};
    asio::co_spawn(executor, deliver_held_note_after_round(std::move(context)), asio::detached);
  }
}

}  // namespace tavrin::daemon::dreamer_trigger
