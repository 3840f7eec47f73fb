#include "mcp/tools/reports/bug_report_tools.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

#include "base/error.h"
#include "base/log.h"
#include "codec/json_read.h"
#include "mcp/tool_results.h"
#include "mcp/tool_support/daemon_port.h"
#include "mcp/tool_support/service_request.h"
#include "services/agent_session_scope.h"
#include "services/maker_endpoint/maker_endpoint.h"
#include "text/trim.h"
#include "texts/embedded_texts.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::mcp {

using nlohmann::json;

namespace {

constexpr std::string_view kLog = "tavrin::mcp::tools::reports";
constexpr std::string_view kFollowUpApprovalRoute = "/troubleshoot/follow-up/approval";

// A caller that must show the person's approval: a background round names itself "dreamer:...",
// and in a round nobody watches no caller's own name is taken on trust.
bool background_caller(std::string_view asked_by) {
  return asked_by.starts_with("dreamer:") || services::agent_session_scope().unattended;
}

Result<json> report_document(const McpToolServer& server, const std::string& description,
                             const std::optional<std::string>& reporter_email) {
  if (!server.host.bug_report_payload) return fail(std::string("this process cannot build a bug report"));
  return server.host.bug_report_payload(description, reporter_email);
}

// Takes one use of the consent the person gave for following up `report` (granted when they
// started the follow-up from the report sheet). False without a report, a service or a grant.
boost::asio::awaitable<bool> take_follow_up_approval(const McpToolServer& server,
                                                     const std::optional<std::string>& report) {
  if (!report) {
    TV_WARN(kLog, "report follow-up refused: it names no report");
    co_return false;
  }
  auto port = find_daemon_port_for_tool(server);
  if (!port) {
    TV_WARN(kLog, "report follow-up for {} refused: no service to confirm the person's consent", *report);
    co_return false;
  }
  auto asking = tool_loopback_exchange(*port, "POST", std::string(kFollowUpApprovalRoute),
                                       json{{"follows_report", *report}}.dump());
  auto reply = co_await std::move(asking);
  if (!reply) {
    TV_WARN(kLog, "report follow-up for {} refused: {}", *report, reply.error().to_string());
    co_return false;
  }
  const json answer = reply->body_error ? json() : codec::parse_json(reply->body).value_or(json());
  const bool taken = reply->head.status >= 200 && reply->head.status <= 299 && answer.is_object() &&
                     answer.value("ok", false) == true;
  if (!taken) TV_WARN(kLog, "report follow-up for {} refused by the service", *report);
  co_return taken;
}

// The document with its follow-up reference, serialised once and sent: the bytes signed are the
// bytes sent. Blocking for up to the submission's time limit.
json send_report(const McpToolServer& server, const std::string& description,
                 const std::optional<std::string>& reporter_email,
                 const std::optional<std::string>& follows_report) {
  auto payload = report_document(server, description, reporter_email);
  if (!payload) return json{{"error", payload.error().to_string()}, {"ok", false}};
  services::bug_report_add_metadata(*payload, {std::nullopt, follows_report});
  std::string body;
  try {
    body = payload->dump();
  } catch (const json::exception& e) {
    return json{{"error", fmt::format("serialize: {}", e.what())}, {"ok", false}};
  }
  return services::send_bug_report(services::load_bug_report_endpoint(), body);
}

}  // namespace

std::string background_submission_refusal(std::string_view asked_by) {
  return fmt::format(fmt::runtime(texts::background_report_refusal()), fmt::arg("asked_by", asked_by));
}

ToolOutcome preview_bug_report_tool(const McpToolServer& server, const PreviewBugReportParams& params) {
  const std::string description = text::non_empty_trimmed(params.description.value_or(""))
                                      .value_or(std::string(services::kPreviewDescription));
  auto payload =
      report_document(server, description, text::non_empty_trimmed(params.reporter_email.value_or("")));
  if (!payload) return internal_error(payload.error().to_string());
  return pretty_json_result(*payload);
}

boost::asio::awaitable<ToolOutcome> submit_bug_report(const McpToolServer& server,
                                                      SubmitBugReportParams params) {
  const std::string asked_by = params.asked_by.value_or("claude");
  const bool approved = params.user_approved.value_or(false);
  if (background_caller(asked_by) && !approved)
    co_return text_result(background_submission_refusal(asked_by));
  const std::string description(text::trim(params.description));
  if (description.empty()) co_return invalid_params("description must be a non-empty string");
  const std::optional<std::string> reporter_email =
      text::non_empty_trimmed(params.reporter_email.value_or(""));
  const std::optional<std::string> follows_report =
      text::non_empty_trimmed(params.follows_report.value_or(""));
  // A follow-up round, or any round nobody watches, only says the person approved: its
  // `user_approved` is the agent's own word. The service holds whether the person did, in the app.
  if (asked_by == kFollowUpCaller || services::agent_session_scope().unattended) {
    auto taking = take_follow_up_approval(server, follows_report);
    if (!co_await std::move(taking)) co_return text_result(background_submission_refusal(asked_by));
  }
  auto sending = [&] {
    return Result<json>(send_report(server, description, reporter_email, follows_report));
  };
  auto sent = co_await utils::spawn_blocking_and_wait(sending);
  // A job that died is reported in the answer like any other failure to send.
  const json answer = sent ? std::move(*sent) : json{{"error", sent.error().to_string()}, {"ok", false}};
  co_return pretty_json_result(answer);
}

}  // namespace tavrin::mcp
