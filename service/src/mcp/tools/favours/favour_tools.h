// The tools that reach beyond the vault for the person's favours and for company facts:
// `send_favour` sends words the person agreed to give to the maker, signed like a problem report;
// `set_favour_asks` switches the after-close favour ask off or back on in both places that hold
// it; `naf_companies` hands a company question to the running service (withdrawn from this
// edition's catalogue; the body stays bound to its name).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "mcp/map_tool_params.h"
#include "mcp/question_tool_params.h"
#include "mcp/tool_router.h"

namespace tavrin::mcp {

extern const std::string_view kUnattendedFavourRefusal;
extern const std::string_view kTestimonialNeedsAttribution;

// The message sent for a favour: compact JSON, keys in byte order, `kind` and `text` trimmed,
// `attribution` and `reply_to` as given (or null), sent now.
nlohmann::json favour_message(const SendFavourParams& params, std::string app_version);

// Refused in an unattended round and for blank words or a testimonial without its attribution
// (failed results); otherwise the favour answer ({error, ok, status} as present), pretty and not
// marked as failed, whatever the endpoint or the transport said.
boost::asio::awaitable<ToolOutcome> send_favour(const McpToolServer& server, SendFavourParams params);

// The switch in the configuration and in the vault's favours ledger; the vault is the parent of
// the server's Registry folder. Blocking.
ToolOutcome set_favour_asks_tool(const McpToolServer& server, const SetFavourAsksParams& params);

// POST /naf/companies with the query and its `action` ("find" when absent), within 90 seconds;
// the reply as JSON (null when it is not), pretty with sorted keys, whatever its status.
boost::asio::awaitable<ToolOutcome> naf_companies(const McpToolServer& server, NafCompaniesParams params);

}  // namespace tavrin::mcp
