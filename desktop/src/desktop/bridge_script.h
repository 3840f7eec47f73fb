// The scripts the shell gives every page as `window.quobel`: `invoke(name, args)` answers with
// the command's JSON value or rejects with its error text; `listen(name, handler)` calls the
// handler with {event, payload} for each event the application sends. They are files of the
// pages (desktop/web/bridge), carried in the asset table.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::desktop {

// The script world that alone holds the window's message handler "quobel": frames and the
// page's own scripts never see it, so no frame can post a command through it.
inline constexpr const char* kBridgeWorld = "quobel-bridge";

// The page server serves its bridge under this key of the asset table, as any page file.
inline constexpr std::string_view kPageServerBridgeKey = "/bridge.js";

// The window's bridge, in two halves that meet through events on the top document. The page
// half (the page's own world, top frame only) is `window.quobel`; the world half (the bridge
// world, top frame only) posts each call with `secret`, the key of this load, and delivers the
// application's events (`__quobelDeliver(name, payload)` answers 1 when a handler took it).
// Empty when the table lacks them (the page then runs without a bridge).
std::string webkit_bridge_script();
std::string webkit_bridge_world_script(std::string_view secret);

}  // namespace tavrin::desktop
