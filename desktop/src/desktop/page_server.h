// For tests in a plain browser: the same pages and command dispatcher on 127.0.0.1 over HTTP,
// with events as server-sent events, behind a random token drawn at each start. Requests whose
// Host or Origin is not this server's own are refused. Asio and Beast stay in page_server.cpp.
#pragma once

#include <optional>
#include <string>

#include "desktop/dispatcher.h"

namespace tavrin::desktop {

class Shell;

// Starts the server on one thread of the application's group (app_threads), which serves every
// connection until the group stops: at most 64 are open (the one waiting longest for a request
// makes room), one idle for 60 s or taking over 20 s to send its request is closed. Returns the start page's
// address
// ("http://127.0.0.1:<port>/<token>/index.html"), or none when it cannot listen. `shell` and
// `commands` outlive the process.
std::optional<std::string> start_page_server(const CommandTable& commands, Shell& shell);

// Delivers an event to the pages of the page server; true when one of them listens for it.
bool page_server_emit(std::string_view event, std::string_view payload_json);

}  // namespace tavrin::desktop
