// The script the shell gives every page as `window.quobel`: `invoke(name, args)` answers with
// the command's JSON value or rejects with its error text; `listen(name, handler)` calls the
// handler with {event, payload} for each event the application sends.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::desktop {

// The script world that alone holds the window's message handler "quobel": frames and the
// page's own scripts never see it, so no frame can post a command through it.
inline constexpr const char* kBridgeWorld = "quobel-bridge";

// The window's bridge, in two halves that meet through events on the top document. The page
// half (the page's own world, top frame only) is `window.quobel`; the world half (the bridge
// world, top frame only) posts each call with `secret`, the key of this load, and delivers the
// application's events (`__quobelDeliver(name, payload)` answers 1 when a handler took it).
std::string_view webkit_bridge_script();
std::string webkit_bridge_world_script(std::string_view secret);
// The bridge over the page server's HTTP routes, relative to the page's own folder.
std::string_view page_server_bridge_script();

}  // namespace tavrin::desktop
