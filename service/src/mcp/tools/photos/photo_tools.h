// The photo tools, which work through the running service and the desktop application:
// `attach_photo` and `attach_photos` put the service's JPEG thumbnails into the agent's own
// context, `reveal_in_photos` asks the desktop application to show one photo to the person,
// `rescan_photos` asks the photo watcher to look now and `request_captions` asks for captions of
// chosen photos. They keep nothing between calls.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mcp/desktop_tool_params.h"
#include "mcp/tool_router.h"

namespace tavrin::mcp {

// The most photos one attach_photos call fetches: each is 50 to 100 KB before Base64.
inline constexpr std::size_t kMostAttachedPhotos = 10;
// The desktop application's local action endpoint.
inline constexpr std::uint16_t kDesktopActionPort = 21580;

// "/photos/<uuid>" with the identifier percent-encoded as one path segment ("." and ".." too),
// so no identifier reaches another route of the service.
std::string photo_thumbnail_target(std::string_view uuid);

// 36 bytes, each a hexadecimal digit or "-"; where the dashes stand is not checked.
bool has_photo_uuid_form(std::string_view uuid);

boost::asio::awaitable<ToolOutcome> attach_photo(const McpToolServer& server, AttachPhotoParams params);
boost::asio::awaitable<ToolOutcome> attach_photos(const McpToolServer& server, AttachPhotosParams params);
boost::asio::awaitable<ToolOutcome> reveal_in_photos(const McpToolServer& server,
                                                     RevealInPhotosParams params);
boost::asio::awaitable<ToolOutcome> rescan_photos(const McpToolServer& server);
boost::asio::awaitable<ToolOutcome> request_captions(const McpToolServer& server,
                                                     RequestCaptionsParams params);

// reveal_in_photos's request to the action endpoint on `port`, once the identifier passed.
boost::asio::awaitable<ToolOutcome> reveal_photo_at(std::uint16_t port, std::string uuid);

}  // namespace tavrin::mcp
