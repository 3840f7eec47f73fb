/*
 * Reads the body of a trigger request, works out whether the person or a round sent it, and awaits
 * the trigger, whose JSON becomes the reply.
 */
#include "daemon/routes/dreamer_trigger_routes.h"

#include <nlohmann/json.hpp>

#include "daemon/dreamer_trigger/dreamer_trigger.h"
#include "daemon/server/api_reply.h"
#include "daemon/server/json_body.h"
#include "daemon/server/person_routes.h"

namespace tavrin::daemon::server {

namespace {

namespace dt = dreamer_trigger;

boost::asio::awaitable<HttpResponse> handle_dreamer_trigger(std::shared_ptr<DaemonState> state,
                                                            HttpRequest request) {
  auto body = read_json_body<dt::DreamerTriggerBody>(request);
  if (!body) co_return std::move(body.error());
  dt::TriggerEnv env = dt::service_trigger_env();
  // The author is decided by the request's token; without the person's token the note counts as a
  // round's.
  const auto author = carries_person_token(request) ? dt::NoteAuthor::person : dt::NoteAuthor::round;
  // Awaited in place, so the client has its reply only when the trigger returns. The state and
  // body are moved in and must not be used afterwards.
  const nlohmann::json reply =
      co_await dt::run_dreamer_trigger(std::move(state), std::move(*body), std::move(env), author);
  co_return json_reply(reply);
}

}  // namespace

void register_dreamer_trigger_routes(Router& router) {
  router.post("/dreamer/trigger",
              open_to_rounds(
                  "starts a round, or hands a running round a note marked as a round's: never a "
                  "session the person watches; changes none of the person's files, settings or identities"),
              handle_dreamer_trigger);
}

}  // namespace tavrin::daemon::server
