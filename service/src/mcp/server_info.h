// What the server says about itself in answer to `initialize`, and the protocol version it
// answers with.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tavrin::mcp {

inline constexpr std::string_view kServerProtocolVersion = "2025-03-26";

// The instruction text agents read first.
std::string_view mcp_server_instructions();

// A new copy of the server information: version "2025-03-26", the `tools` capability alone,
// serverInfo quobel 0.2.2 and the instructions.
nlohmann::json mcp_server_info();

// The version answered to a client that asks for `requested`: the lower of the two, so a client
// that asks for an older dated version ("2024-11-05", "2024-10-07") gets it back and one that
// asks for a newer one gets "2025-03-26". A text that is no date (YYYY-MM-DD) gets "2025-03-26".
std::string negotiated_protocol_version(std::string_view requested);

}  // namespace tavrin::mcp
