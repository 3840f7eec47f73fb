/*
 * Serves photo tools by turning each call into a loopback HTTP request and its reply into a tool
 * result. Fetching, rescanning and captioning go to the vault's service, whose port is looked up
 * per request, while revealing goes to the desktop app on a fixed port. Attaching one photo or
 * several shares a single fetch helper that yields either the bytes or a ready message. The
 * functions are coroutines that keep no state between calls, and the server they take by reference
 * must outlive the awaited call.
 */
#include "mcp/tools/photos/photo_tools.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/error.h"
#include "mcp/tool_results.h"
#include "mcp/tool_support/daemon_port.h"
#include "mcp/tool_support/service_request.h"
#include "text/trim.h"
#include "utils/web/percent_encode.h"

namespace tavrin::mcp {

namespace {

bool is_success(unsigned status) {
  return status >= 200 && status <= 299;
}

// The photo's JPEG bytes from the service, or the message that says why there are none.
boost::asio::awaitable<Result<std::string>> fetch_photo(const McpToolServer& server,
                                                        const std::string& uuid) {
  auto port = find_daemon_port_for_tool(server);
  if (!port) co_return fail(std::move(port.error()));
  std::string target = photo_thumbnail_target(uuid);
  // The address is only for the error message, and it has to be built before `target` is moved
  // into the request.
  const std::string address = loopback_address(*port, target);
  auto fetching = tool_loopback_exchange(*port, "GET", std::move(target), std::nullopt);
  auto reply = co_await std::move(fetching);
  if (!reply)
    co_return fail(
        reply.error().kind(),
        fmt::format("Daemon not reachable at {}: {} \u2014 is the Quobel app running? Start it for "
                    "this vault.",
                    address, reply.error().to_string()));
  // The status is judged before the body error, so a refusal is reported as such even when its
  // body did not arrive whole.
  if (!is_success(reply->head.status))
    co_return fail(fmt::format("Daemon returned {} for {}: {}", utils::http_status_text(reply->head.status),
                               uuid, loopback_body_text(*reply)));
  // A success status can still come with a body that broke off. Without this check a partial image
  // would be passed on as a complete one.
  if (reply->body_error)
    co_return fail(fmt::format("Failed to read photo bytes: {}", reply->body_error->to_string()));
  co_return std::move(reply->body);
}

}  // namespace

// The identifier is encoded as a single path segment, so a slash inside it cannot split the path.
// ".." becomes "/photos/%2E%2E".
std::string photo_thumbnail_target(std::string_view uuid) {
  std::string segment = utils::percent_encode(uuid);
  // A segment of dots alone is a step up the path, not a name.
  if (uuid == "." || uuid == "..") segment = uuid == "." ? "%2E" : "%2E%2E";
  return "/photos/" + segment;
}

bool has_photo_uuid_form(std::string_view uuid) {
  const auto hex_or_dash = [](char c) {
    return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  // This tests length and alphabet: 36 characters, each a hex digit of either case or a dash. It
  // does not look at where the dashes stand.
  return uuid.size() == 36 && std::all_of(uuid.begin(), uuid.end(), hex_or_dash);
}

// The parameters are taken by value so that they live in the coroutine's frame; `fetch_photo`
// holds a reference to the uuid across its suspension.
boost::asio::awaitable<ToolOutcome> attach_photo(const McpToolServer& server, AttachPhotoParams params) {
  auto fetching = fetch_photo(server, params.uuid);
  auto photo = co_await std::move(fetching);
  if (!photo) co_return error_result(photo.error().to_string());
  co_return tool_result(nlohmann::json::array({image_item(*photo, "image/jpeg")}));
}

boost::asio::awaitable<ToolOutcome> attach_photos(const McpToolServer& server, AttachPhotosParams params) {
  // Both limits are checked before the first request, so a call outside them fetches nothing.
  if (params.uuids.empty()) co_return error_result("attach_photos requires at least one UUID");
  if (params.uuids.size() > kMostAttachedPhotos)
    co_return error_result(fmt::format("attach_photos cap is {} UUIDs per call (received {})",
                                       kMostAttachedPhotos, params.uuids.size()));
  // One after another, each with its own lookup: a failed photo costs only its own items.
  nlohmann::json items = nlohmann::json::array();
  // Items follow the order of the request: a label and an image for a photo that arrived, one text
  // item for one that did not. Three identifiers with the second failing give five items, and the
  // call still answers as a normal result.
  for (const std::string& uuid : params.uuids) {
    auto fetching = fetch_photo(server, uuid);
    auto photo = co_await std::move(fetching);
    if (!photo) {
      items.push_back(text_item(fmt::format("Photo {}: ERROR \u2014 {}", uuid, photo.error().to_string())));
      continue;
    }
    items.push_back(text_item(fmt::format("Photo {}:", uuid)));
    items.push_back(image_item(*photo, "image/jpeg"));
  }
  co_return tool_result(std::move(items));
}

boost::asio::awaitable<ToolOutcome> reveal_in_photos(const McpToolServer&, RevealInPhotosParams params) {
  if (!has_photo_uuid_form(params.uuid))
    co_return error_result(
        fmt::format("Invalid UUID format: {} (expected XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX)", params.uuid));
  auto revealing = reveal_photo_at(kDesktopActionPort, std::move(params.uuid));
  co_return co_await std::move(revealing);
}

// The port is a parameter, so the exchange can be run against a port other than the fixed desktop
// one. The form of the uuid is checked by the caller, not here.
boost::asio::awaitable<ToolOutcome> reveal_photo_at(std::uint16_t port, std::string uuid) {
  const std::string address = loopback_address(port, "/action");
  const std::string body = nlohmann::json{{"action", "reveal-photo"}, {"uuid", uuid}}.dump();
  auto asking = tool_loopback_exchange(port, "POST", "/action", body);
  auto reply = co_await std::move(asking);
  // No reply at all is an internal error, whereas an app that answers with a non-2xx status gives
  // an ordinary tool error carrying its words.
  if (!reply)
    co_return internal_error(
        fmt::format("App not reachable at {}: {} \u2014 is the Quobel app running? Start it for this vault.",
                    address, reply.error().to_string()));
  if (is_success(reply->head.status))
    co_return text_result(fmt::format(
        "Revealed {} in the app's photo viewer (the user can now see it there at full resolution).", uuid));
  co_return error_result(fmt::format("App returned {} for reveal-photo {}: {}",
                                     utils::http_status_text(reply->head.status), uuid,
                                     loopback_body_text(*reply)));
}

boost::asio::awaitable<ToolOutcome> rescan_photos(const McpToolServer& server) {
  auto asking = post_to_service(server, "/photos/rescan", std::nullopt);
  auto reply = co_await std::move(asking);
  // The error side already holds a finished outcome, so it is returned as it is, without new
  // wording.
  if (!reply) co_return std::move(reply.error());
  if (auto refusal = service_refusal(*reply)) co_return error_result(std::move(*refusal));
  co_return text_result(
      fmt::format("Asked the photo watcher to look now. This says a scan was STARTED, not that anything was "
                  "found \u2014 check "
                  "with search_ocr in a minute or two. Daemon: {}",
                  text::trim(*reply)));
}

boost::asio::awaitable<ToolOutcome> request_captions(const McpToolServer& server,
                                                     RequestCaptionsParams params) {
  // The identifiers go as given; the service refuses an empty list. A not-ok reply keeps its words
  // (the reason the close reads) and is marked as the failure it is.
  std::string body = nlohmann::json{{"uuids", params.uuids}}.dump();
  auto asking = post_to_service(server, "/vlm/caption-assets", std::move(body));
  auto reply = co_await std::move(asking);
  if (!reply) co_return std::move(reply.error());
  // The refusal is looked for while the reply is still intact; the line after it moves the text
  // out.
  if (auto refusal = service_refusal(*reply)) co_return error_result(std::move(*refusal));
  co_return text_result(std::move(*reply));
}

}  // namespace tavrin::mcp
