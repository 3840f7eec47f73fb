/*
 * Answers three tool calls by asking the running service over loopback HTTP: one syncs the vault,
 * two open a view in the app. Each call first looks up the service's port, and not finding it is a
 * protocol error. The sync can take minutes, so its POST runs on its own thread while the
 * coroutine is parked; the view calls share one JSON exchange and a few helpers that pick the
 * reply apart. When the service answers but declines, the agent gets an error result with the
 * service's own words where there are any.
 */
#include "mcp/tools/service_views/service_view_tools.h"

#include <fmt/format.h>

#include <expected>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "base/error.h"
#include "codec/json_read.h"
#include "codec/json_text_sink.h"
#include "mcp/tool_results.h"
#include "mcp/tool_support/daemon_port.h"
#include "mcp/tool_support/service_request.h"
#include "utils/async/park.h"
#include "utils/web/loopback_http.h"

namespace tavrin::mcp {

namespace {

using PostOutcome = Result<utils::PostTextReply>;

// The POST of a sync, on a thread of its own so the wait of up to five minutes holds neither a
// runtime thread nor one of the blocking pool. None when the thread died or could not start.
boost::asio::awaitable<std::optional<PostOutcome>> post_on_own_thread(std::string address) {
  // The thread writes to this local and reads `address` by reference, so the coroutine must not
  // finish before the thread is joined.
  std::optional<PostOutcome> posted;
  std::thread poster;
  // Held while the thread is made, so the task, once woken, never joins a thread still being
  // assigned.
  std::mutex starting;
  co_await utils::park([&](utils::Wakeup wake) {
    std::lock_guard lock(starting);
    try {
      poster = std::thread([&posted, &address, wake = std::move(wake)]() mutable {
        try {
          posted = utils::blocking_post_text(address);
        } catch (...) {
          // An exception leaving a thread's function would end the whole process. Emptying the
          // value instead lets the caller report that the thread gave no result.
          posted.reset();
        }
        // Comes after `posted` is set, because the coroutine may go on as soon as it is woken.
        wake();
      });
    } catch (const std::system_error&) {
      wake();
    }
  });
  { std::lock_guard lock(starting); }
  // The thread has little left to do after waking, so this wait is short. It is still needed:
  // destroying a joinable std::thread terminates the process, and the join makes the write to
  // `posted` visible here.
  if (poster.joinable()) poster.join();
  co_return posted;
}

CallToolResult vault_sync_answer(const utils::PostTextReply& reply) {
  if (reply.status != 200)
    return error_result(fmt::format("The app answered {}: {}", reply.status, reply.body));
  // A body that is not JSON becomes null, which leaves the outcome empty and the snapshot null.
  // The text is then two line breaks and `null`, without the error flag.
  const nlohmann::json parsed = codec::parse_json(reply.body).value_or(nlohmann::json());
  std::string outcome;
  nlohmann::json snapshot;
  if (parsed.is_object()) {
    if (auto it = parsed.find("outcome"); it != parsed.end() && it->is_string())
      outcome = it->get<std::string>();
    if (auto it = parsed.find("vault_sync"); it != parsed.end()) snapshot = *it;
  }
  // A sync that failed can still come with status 200, so the error flag rests on how the outcome
  // text begins. An outcome starting "Not synced" sets it; if the service rewords these openings,
  // this line has to follow.
  const bool failed = outcome.starts_with("Not synced") || outcome.starts_with("The app does not");
  CallToolResult result =
      text_result(fmt::format("{}\n\n{}", outcome, codec::dump_json(snapshot, codec::JsonStyle::pretty)));
  result.is_error = failed;
  return result;
}

// The reply of a view route read as JSON (null when it is not), or -32603 when none came.
boost::asio::awaitable<std::expected<nlohmann::json, ProtocolError>> post_view_request(
    const McpToolServer& server, std::string target, nlohmann::json body) {
  auto port = find_daemon_port_for_tool(server);
  if (!port) co_return std::unexpected(internal_error(port.error().to_string()));
  // Built before `target` is moved away on the next line; it is needed only for the error message.
  const std::string address = loopback_address(*port, target);
  auto asking = tool_loopback_exchange(*port, "POST", std::move(target), body.dump());
  auto reply = co_await std::move(asking);
  if (!reply)
    co_return std::unexpected(
        internal_error(fmt::format("Daemon not reachable at {}: {}", address, reply.error().to_string())));
  // The service did reply, but its body could not be read. Null makes accepted() false and
  // refusal_of() fall back to its fixed text. The HTTP status is not looked at here.
  if (reply->body_error) co_return nlohmann::json();
  co_return codec::parse_json(reply->body).value_or(nlohmann::json());
}

// The reply's `request.files`, when it is an array.
const nlohmann::json* requested_files(const nlohmann::json& reply) {
  // The pointer returned leads into `reply`, so it is valid only while that value lives unchanged.
  // A missing or wrongly typed step on the way gives null.
  if (!reply.is_object()) return nullptr;
  auto request = reply.find("request");
  if (request == reply.end() || !request->is_object()) return nullptr;
  auto files = request->find("files");
  return files != request->end() && files->is_array() ? &*files : nullptr;
}

bool accepted(const nlohmann::json& reply) {
  if (!reply.is_object()) return false;
  // Only a JSON `true` counts; 1 or "true" is taken as a refusal.
  auto ok = reply.find("ok");
  return ok != reply.end() && ok->is_boolean() && ok->get<bool>();
}

// The reply's `error`, or "no answer from the daemon".
std::string refusal_of(const nlohmann::json& reply) {
  if (reply.is_object())
    if (auto error = reply.find("error"); error != reply.end() && error->is_string())
      return error->get<std::string>();
  return "no answer from the daemon";
}

// An absent text is sent as an explicit null, so the key is in the request either way.
nlohmann::json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

boost::asio::awaitable<ToolOutcome> vault_sync(const McpToolServer& server, VaultSyncParams) {
  auto port = find_daemon_port_for_tool(server);
  if (!port) co_return internal_error(port.error().to_string());
  auto posting = post_on_own_thread(loopback_address(*port, "/vault-sync/now"));
  auto posted = co_await std::move(posting);
  // Two layers to unwrap: an empty optional means the thread gave no result, a protocol error,
  // while an error inside it means the POST itself failed, which the agent gets as an error
  // result.
  if (!posted) co_return internal_error("vault_sync thread panicked");
  if (!*posted) co_return error_result(posted->error().to_string());
  co_return vault_sync_answer(**posted);
}

boost::asio::awaitable<ToolOutcome> open_review(const McpToolServer& server, OpenReviewParams params) {
  nlohmann::json body = {{"paths", params.paths},
                         {"preview", optional_text(params.preview)},
                         {"title", optional_text(params.title)}};
  auto asking = post_view_request(server, "/review/open", std::move(body));
  auto reply = co_await std::move(asking);
  // Already a protocol error with its message, so it is passed on as it is.
  if (!reply) co_return std::move(reply.error());
  if (!accepted(*reply)) co_return error_result("Could not open the review view: " + refusal_of(*reply));
  // Points into `*reply`, which has to stay alive until the text is made. The count is what the
  // service lists, not what was asked for: three paths sent and two listed gives 2, and no list
  // gives 0.
  const nlohmann::json* files = requested_files(*reply);
  co_return text_result(
      fmt::format("The review view opens in the app on {} file(s). What the person says there arrives as a "
                  "message about the "
                  "file.",
                  files ? files->size() : 0));
}

boost::asio::awaitable<ToolOutcome> open_transcription(const McpToolServer& server,
                                                       OpenTranscriptionParams params) {
  // The doubled braces matter: the inner pair is a key with its value, and with a single pair the
  // result would be an array of two strings.
  nlohmann::json body = {{"path", params.path}};
  auto asking = post_view_request(server, "/transcriptions/open", std::move(body));
  auto reply = co_await std::move(asking);
  if (!reply) co_return std::move(reply.error());
  if (!accepted(*reply)) co_return error_result("Could not open the transcription: " + refusal_of(*reply));
  const nlohmann::json* files = requested_files(*reply);
  std::string first;
  // Only the first file is named. `first` stays empty when the list is absent or empty, or when
  // its first entry is not a string.
  if (files && !files->empty() && files->front().is_string()) first = files->front().get<std::string>();
  co_return text_result(fmt::format("The app opens its transcription viewer on {}.", first));
}

}  // namespace tavrin::mcp
