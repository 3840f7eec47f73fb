/*
 * Every JSON reply goes through reply_of, which answers with the exception's text and status 500
 * when writing the value throws.
 */
#include "daemon/server/api_reply.h"

#include <exception>

#include "codec/json_text_sink.h"

namespace tavrin::daemon::server {
namespace {

template <class Json>
HttpResponse reply_of(const Json& value) {
  try {
    return json_text_response(codec::dump_json(value));
  } catch (const std::exception& e) {
    return text_response(500, e.what());
  }
}

}  // namespace

HttpResponse api_ok(nlohmann::json fields) {
  // A null or an array becomes an empty object, so the string key below can be set.
  if (!fields.is_object()) fields = nlohmann::json::object();
  // Set last, so an "ok" among the caller's own fields is overwritten.
  fields["ok"] = true;
  return reply_of(fields);
}

HttpResponse api_error(std::string error) {
  return reply_of(nlohmann::json{{"error", std::move(error)}, {"ok", false}});
}

HttpResponse json_reply(const nlohmann::json& value) {
  return reply_of(value);
}
HttpResponse json_reply(const nlohmann::ordered_json& value) {
  return reply_of(value);
}

HttpResponse mark_unavailable(HttpResponse reply, std::string_view why) {
  reply.headers.emplace_back(std::string(kUnavailableHeader), std::string(why));
  return reply;
}

}  // namespace tavrin::daemon::server
