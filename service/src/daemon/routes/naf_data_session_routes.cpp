#include "daemon/routes/naf_data_session_routes.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "daemon/server/api_reply.h"
#include "daemon/server/json_body.h"
#include "services/other_editions/naf_companies/data_session.h"

namespace tavrin::daemon::server {
namespace {

using nlohmann::json;

// A member that is a non-empty string; none for anything else (an empty text counts as none).
std::optional<std::string> filled_text(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

boost::asio::awaitable<HttpResponse> handle_data_session_get(std::shared_ptr<DaemonState>, HttpRequest) {
  co_return json_reply(services::data_session_status_json());
}

boost::asio::awaitable<HttpResponse> handle_data_session_post(std::shared_ptr<DaemonState>,
                                                              HttpRequest request) {
  auto read = read_json_body<json>(request);
  if (!read) co_return std::move(read.error());
  const json body = std::move(*read);
  const bool object = body.is_object();
  // A sign-out wins over a token sent with it: the person is gone either way.
  const auto signed_out = object ? body.find("signed_out") : body.end();
  if (signed_out != body.end() && signed_out->is_boolean() && signed_out->get<bool>()) {
    services::clear_data_session();
  } else if (auto token = object ? filled_text(body, "access_token") : std::nullopt) {
    services::set_data_session(std::move(*token), filled_text(body, "workspace_id"),
                               filled_text(body, "expires_at"));
  } else {
    co_return api_error("expected access_token or signed_out");
  }
  // Read again after the change; as a sorted object, so `ok` falls among the status keys.
  json status(services::data_session_status_json());
  status["ok"] = true;
  co_return json_reply(status);
}

}  // namespace

void register_naf_data_session_routes(Router& router) {
  router.get("/naf/data-session",
             open_to_rounds("says whether a data session stands, never its login; changes nothing"),
             handle_data_session_get);
  router.post("/naf/data-session", person_only, handle_data_session_post);
}

}  // namespace tavrin::daemon::server
