// The problem-report tools: `preview_bug_report` shows the exact document a report would carry,
// and `submit_bug_report` builds it, signs it and sends it to the maker. The document comes from
// the host (it reads the logs, the index and the rounds), the signing and sending from
// services/maker_endpoint. Sending takes the person's consent: a background caller
// ("dreamer:..." or anyone in an unattended round) needs `user_approved`, and a report
// follow-up or a round nobody watches also takes a use of the consent the person gave the
// service from the app, since an agent's own `user_approved` is no proof of it.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "mcp/question_tool_params.h"
#include "mcp/tool_router.h"

namespace tavrin::mcp {

// The caller name a report follow-up round submits under.
inline constexpr std::string_view kFollowUpCaller = "report-follow-up";

// The answer to a background caller without the person's approval (`asked_by` in it).
std::string background_submission_refusal(std::string_view asked_by);

// The document, pretty with sorted keys; -32603 with the builder's text when it cannot be built.
// Sends nothing. Blocking.
ToolOutcome preview_bug_report_tool(const McpToolServer& server, const PreviewBugReportParams& params);

// The gates, then the document with its `follows_report`, serialised once, signed and sent
// within 60 seconds; the answer object ({error, ok, response, status} as present) pretty, never
// marked as failed.
boost::asio::awaitable<ToolOutcome> submit_bug_report(const McpToolServer& server,
                                                      SubmitBugReportParams params);

}  // namespace tavrin::mcp
