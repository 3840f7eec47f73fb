/*
 * Serves POST /verify/engine: the handler awaits the engine check and turns its result into a JSON
 * reply.
 */
#include "daemon/server/verify_routes.h"

#include <exception>
#include <string>

#include "daemon/engine_check/engine_check.h"
#include "daemon/server/http_types.h"

namespace tavrin::daemon::server {
namespace {

using engine_check::VerifyStepResult;

// The bare record; should it not serialise, a plain-text 500 with the reason.
HttpResponse step_reply(const VerifyStepResult& result) {
  // Guards the serialising alone; an exception from `verify_engine` itself is thrown before this
  // function is entered and passes through.
  try {
    return json_text_response(engine_check::verify_step_json(result));
  } catch (const std::exception& e) {
    return text_response(500, e.what());
  }
}

boost::asio::awaitable<HttpResponse> handle_verify_engine(std::shared_ptr<DaemonState> state, HttpRequest) {
  co_return step_reply(co_await engine_check::verify_engine(*state));
}

}  // namespace

void register_verify_routes(Router& router) { router.post("/verify/engine", handle_verify_engine); }

}  // namespace tavrin::daemon::server
