// The person's note for a round that already runs: typed into its terminal (one typing at a
// time in the whole service, under the note-delivery lock), or held when the round is finishing
// and handed to the next round of the cadence by a task that re-runs the trigger once the
// finishing round has ended. A held note is kept on disk (held_note_store.h) until it is
// settled, at most 15 minutes after the hold, and its task is started again after a restart;
// the event bus says when one went in ("dreamer-held-note-delivered") and when one was given up
// ("dreamer-held-note-dropped", with "dreamer-trigger-error").
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "daemon/dreamer_trigger/dreamer_trigger.h"
#include "daemon/dreamer_trigger/trigger_texts.h"

namespace tavrin::daemon::dreamer_trigger {

struct DeliveryContext {
  std::shared_ptr<DaemonState> state;
  TriggerEnv env;
  DreamerTriggerBody request;  // as it came, note included: what a hold runs again
  std::string cadence;
  std::string session;                // the running round's
  std::string note;                   // trimmed, not empty
  std::optional<std::string> period;  // trimmed, not empty
  std::optional<std::string> map;
  std::string held_id;       // the note's entry in the store, once it is held
  std::int64_t held_at = 0;  // Unix seconds of the hold
  NoteAuthor author = NoteAuthor::round;

  TriggerScope scope() const { return {cadence, map}; }
};

// Types `text` into `session` under the note-delivery lock, held for the typing only. A typing
// task that fails in itself is a failed typing too.
boost::asio::awaitable<Result<void>> type_under_delivery_lock(const TriggerEnv& env,
                                                              const std::string& session,
                                                              const std::string& text);

// "delivered", or "held" for a round that signalled completion or whose typing failed while it
// was finishing or gone, else "not-delivered". The context must outlive the call.
boost::asio::awaitable<nlohmann::json> deliver_note_into_round(const DeliveryContext& context);

// After a typing into the context's session failed: "held" when that round is finishing or gone,
// else "not-delivered" with the failure's whole chain.
boost::asio::awaitable<nlohmann::json> answer_failed_typing(const DeliveryContext& context,
                                                            const Error& failure);

// Whether `session` signalled completion or is no longer the live round of the cadence, period
// and map. Blocking.
bool round_session_is_finishing(const TriggerEnv& env, std::string_view session, std::string_view cadence,
                                const std::optional<std::string>& period,
                                const std::optional<std::string>& map);

// Logs why, keeps the note in the store, starts the held-note task and answers "held".
boost::asio::awaitable<nlohmann::json> hold_note_for_next_round(const DeliveryContext& context,
                                                                std::string_view reason);

// The held-note task: every `held_poll` it looks whether the context's session is still the live
// round; once it is not, it runs the kept request through the trigger again and logs the answer.
// `held_limit` after the hold, or on a failed second try, the note is dropped. Either way it
// leaves the store; a stop of the service leaves it there.
boost::asio::awaitable<void> deliver_held_note_after_round(DeliveryContext context);

// Starts the task again for every note the store kept from before this start.
boost::asio::awaitable<void> resume_held_notes(std::shared_ptr<DaemonState> state, TriggerEnv env);

}  // namespace tavrin::daemon::dreamer_trigger
