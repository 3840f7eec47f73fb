/*
 * Sends a person's words to the maker, switches the favour asks, and passes company questions to
 * the local service. send_favour checks the session and the words, builds the message with
 * favour_message and has post_favour send it on a blocking worker. Once the checks are passed,
 * whatever goes wrong there becomes JSON with "ok" false inside an ordinary result. The other two
 * tools answer with an internal error when the vault, the write or the service fails them.
 */
#include "mcp/tools/favours/favour_tools.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>

#include "base/error.h"
#include "base/log.h"
#include "codec/json_members.h"
#include "codec/json_read.h"
#include "mcp/tool_results.h"
#include "mcp/tool_support/daemon_port.h"
#include "mcp/tool_support/service_request.h"
#include "services/agent_session_scope.h"
#include "services/favour_ask/favours_file.h"
#include "services/maker_endpoint/maker_endpoint.h"
#include "services/other_editions/naf_companies/company_query_args.h"
#include "text/trim.h"
#include "time/rfc3339.h"
#include "utils/async/blocking_bridge.h"
#include "utils/web/loopback_client.h"

namespace tavrin::mcp {

namespace fs = std::filesystem;
using nlohmann::json;

// The header's extern declaration gives this constant external linkage; a namespace-scope const
// would otherwise be private to this translation unit. The same holds for the next one.
const std::string_view kUnattendedFavourRefusal =
    "Refused: send_favour was called from a session that runs with nobody watching. A favour goes out only "
    "from a session the person is in, with words they have read and approved there. Leave it for them, and "
    "say in your report what you would have sent.";

const std::string_view kTestimonialNeedsAttribution =
    "A testimonial needs an attribution choice \u2014 ask them whether they want their full name and "
    "business, first "
    "name only, or anonymous, then send it.";

namespace {

constexpr std::string_view kLog = "tavrin::mcp::tools::favours";
// Used both for the request and for the address in the error text, so the two cannot drift apart.
constexpr std::string_view kCompaniesRoute = "/naf/companies";
// A company question may sign in to the database and search it and the vault's records.
constexpr std::chrono::seconds kCompanyLookupLimit{90};

// The favour answer for what the endpoint did with the signed message. Blocking.
json post_favour(const std::string& body) {
  // An answer without "status" means that no HTTP reply came back: either no endpoint could be
  // loaded or the exchange itself failed.
  const auto endpoint = services::load_bug_report_endpoint();
  if (!endpoint) return json{{"error", endpoint.error().to_string()}, {"ok", false}};
  auto answer =
      services::post_signed_json(*endpoint, services::kUserMessagesPath, body, services::kSubmitTimeLimit);
  if (!answer) return json{{"error", answer.error().to_string()}, {"ok", false}};
  // Any 2xx status is a success, so 201 passes. Everything else, redirects included, is a
  // rejection whose text goes both to the log and into the answer.
  if (answer->status < 200 || answer->status > 299) {
    const std::string status = utils::http_status_text(static_cast<unsigned>(answer->status));
    TV_ERROR(kLog, "Favour rejected by server ({}): {}", status, answer->text);
    return json{{"error", fmt::format("server returned {}: {}", status, answer->text)},
                {"ok", false},
                {"status", answer->status}};
  }
  return json{{"ok", true}, {"status", answer->status}};
}

// The vault that holds the Registry folder, or none.
std::optional<fs::path> vault_of_registry(fs::path registry) {
  // A path ending in a separator has no filename, so "/v/Registry/" first becomes "/v/Registry"
  // and then yields "/v". Both "" and "/" stop at the relative-path check, and a bare "Registry"
  // stops at the empty parent.
  if (!registry.has_filename()) registry = registry.parent_path();  // "…/Registry/"
  if (!registry.has_relative_path()) return std::nullopt;
  fs::path vault = registry.parent_path();
  if (vault.empty()) return std::nullopt;
  return vault;
}

}  // namespace

// The kind is trimmed but keeps its case. nlohmann's default object sorts its keys, so the order
// written here does not decide the order sent.
json favour_message(const SendFavourParams& params, std::string app_version) {
  return json{{"app_version", std::move(app_version)},
              {"attribution", codec::text_or_null<json>(params.attribution)},
              {"brand", services::kAppBrand},
              {"kind", std::string(text::trim(params.kind))},
              {"reply_to", codec::text_or_null<json>(params.reply_to)},
              {"sent_at", timefmt::format_rfc3339(timefmt::now())},
              {"text", std::string(text::trim(params.text))}};
}

// params is taken by value because the coroutine may outlive the caller's argument. server is a
// reference and must stay alive until the coroutine has finished.
boost::asio::awaitable<ToolOutcome> send_favour(const McpToolServer& server, SendFavourParams params) {
  // The person's approval of the words is what lets them leave the machine; nobody watches here.
  if (services::agent_session_scope().unattended)
    co_return error_result(std::string(kUnattendedFavourRefusal));
  if (text::trim(params.text).empty()) co_return error_result("text cannot be empty");
  // Comes after the check for blank text, so a blank testimonial is told about its text first. The
  // comparison is exact after trimming: " testimonial " needs an attribution, "Testimonial" does
  // not.
  if (text::trim(params.kind) == "testimonial" &&
      (!params.attribution || text::trim(*params.attribution).empty()))
    co_return error_result(std::string(kTestimonialNeedsAttribution));
  const json message =
      favour_message(params, server.host.app_version ? server.host.app_version() : std::string());
  std::string body;
  try {
    // dump throws on strings that are not valid UTF-8. The catch turns that into a favour answer,
    // and nothing is sent.
    body = message.dump();
  } catch (const json::exception& e) {
    co_return pretty_json_result(json{{"error", fmt::format("serialize: {}", e.what())}, {"ok", false}});
  }
  // The worker reads body by reference, which holds because body lives in the coroutine frame and
  // the coroutine waits for the worker. post_favour reports its failures as JSON, so an error in
  // sent comes from the bridge.
  auto sending = [&body] { return Result<json>(post_favour(body)); };
  auto sent = co_await utils::spawn_blocking_and_wait(sending);
  const json answer = sent ? std::move(*sent) : json{{"error", sent.error().to_string()}, {"ok", false}};
  co_return pretty_json_result(answer);
}

ToolOutcome set_favour_asks_tool(const McpToolServer& server, const SetFavourAsksParams& params) {
  // An absent reason and a blank one both end up as "user".
  std::string reason = params.reason ? std::string(text::trim(*params.reason)) : std::string();
  if (reason.empty()) reason = "user";
  const auto vault = vault_of_registry(server.registry_dir);
  if (!vault) return internal_error("cannot locate the vault");
  // The tool speaks of enabling and the writer of silencing, hence the negation: enabled false
  // stores silenced true.
  if (auto done = services::set_favour_asks_silence(*vault, !params.enabled, reason); !done)
    return internal_error(done.error().to_string());
  return text_result(params.enabled
                         ? "Favour asks are back on."
                         : "Favour asks are off, permanently, unless the user turns them back on.");
}

boost::asio::awaitable<ToolOutcome> naf_companies(const McpToolServer& server, NafCompaniesParams params) {
  auto port = find_daemon_port_for_tool(server);
  if (!port) co_return internal_error(port.error().to_string());
  json body = services::serialize_company_query(params.query);
  // Set after the query is serialised, so the action always ends up in the body, as "find" when
  // none was given.
  body["action"] = params.action.value_or("find");
  const std::string address = loopback_address(*port, kCompaniesRoute);
  auto asking =
      tool_loopback_exchange(*port, "POST", std::string(kCompaniesRoute), body.dump(), kCompanyLookupLimit);
  auto reply = co_await std::move(asking);
  if (!reply)
    co_return internal_error(fmt::format("Daemon not reachable at {}: {}, is the app running?", address,
                                         reply.error().to_string()));
  // The reply's status is not looked at. A body that could not be read or parsed becomes JSON
  // null, so an HTML error page comes back as the text "null".
  const json answer = reply->body_error ? json() : codec::parse_json(reply->body).value_or(json());
  co_return pretty_json_result(answer);
}

}  // namespace tavrin::mcp
