// The script the shell gives every page as `window.quobel`: `invoke(name, args)` answers with
// the command's JSON value or rejects with its error text; `listen(name, handler)` calls the
// handler with {event, payload} for each event the application sends.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::desktop {

// The bridge over the WebKit script message handler "quobel" (replies through promises).
std::string_view webkit_bridge_script();
// The bridge over the page server's HTTP routes, relative to the page's own folder.
std::string_view page_server_bridge_script();

}  // namespace tavrin::desktop
