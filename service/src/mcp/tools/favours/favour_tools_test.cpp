/*
 * Drives the favour tools and the company lookup against local HTTP servers and checks both what
 * was sent and what the caller gets back. The favour tests share a fixture whose endpoint records
 * each request it receives, so a refusal can be shown to have sent nothing. The tools are
 * coroutines, so a runner carries them to their end and hands back the outcome as JSON. The
 * company test has its own server, which gives out prepared replies in order.
 */
#include "mcp/tools/favours/favour_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "mcp/tool_results.h"
#include "mcp/tool_support/daemon_port.h"
#include "mcp/tool_support/maker_endpoint_test_stand_in.h"
#include "mcp/tool_support/tool_test_host.h"
#include "services/config_service.h"
#include "services/favour_ask/favours_file.h"
#include "testing/canned_http_server.h"
#include "testing/log_lines.h"
#include "testing/scoped_env.h"
#include "time/rfc3339.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::mcp {
namespace {

using nlohmann::json;

SendFavourParams favour(std::string kind, std::string text,
                        std::optional<std::string> attribution = std::nullopt,
                        std::optional<std::string> reply_to = std::nullopt) {
  return {std::move(kind), std::move(text), std::move(attribution), std::move(reply_to)};
}

// Building endpoint_ gives every test a configured endpoint to start from; a test that needs
// another state changes it through settings_for or answer. The version is fixed so that the
// message can be compared with it.
class FavourTools : public ::testing::Test {
 protected:
  FavourTools() {
    server_.host.app_version = [] { return std::string("0.2.2"); };
  }

  json send(SendFavourParams params) { return run_(send_favour(server_, std::move(params))); }
  // The default of true makes a missing isError count as a failure, so a protocol error cannot
  // pass for an answer. The favour answer is itself JSON text inside the first content item, hence
  // the second parse.
  static json answer_of(const json& outcome) {
    EXPECT_EQ(outcome.value("isError", true), false) << outcome;
    return json::parse(outcome["content"][0]["text"].get<std::string>());
  }

  // Members are destroyed in reverse order, so the runner goes first, before the server that tool
  // bodies hold by reference and the endpoint they talk to.
  MakerEndpointStandIn endpoint_;
  McpToolServer server_;
  ToolBodyRunner run_{2};
};

TEST_F(FavourTools, RefusalsComeBeforeAnythingIsSent) {
  const std::string needs_attribution = std::string(kTestimonialNeedsAttribution);
  struct Case {
    SendFavourParams params;
    std::optional<std::string> refusal;  // none: sent
  };
  // Blank text wins even where the attribution is present, and an attribution of spaces counts as
  // none. The two cases without a refusal show the limits of the rule: another spelling of the
  // kind, and a testimonial with its choice made.
  const std::vector<Case> cases = {
      {favour("feedback", " \n\t "), "text cannot be empty"},
      {favour("testimonial", "Great app"), needs_attribution},
      {favour(" testimonial ", "Great app", "  "), needs_attribution},
      {favour("testimonial", "   ", "full"), "text cannot be empty"},
      // Only the exact kind is a testimonial.
      {favour("Testimonial", "Great app"), std::nullopt},
      {favour("testimonial", "Great app", "anonymous"), std::nullopt},
  };
  std::size_t sent = 0;
  for (const Case& c : cases) {
    const json got = send(c.params);
    SCOPED_TRACE(c.params.kind + "|" + c.params.text);
    if (c.refusal) {
      EXPECT_EQ(got, call_tool_result_json(error_result(*c.refusal)));
    } else {
      EXPECT_EQ(answer_of(got), (json{{"ok", true}, {"status", 201}}));
      ++sent;
    }
    // Checked after every case, so a refusal that still sent something is caught at once. The
    // count ends at 2.
    EXPECT_EQ(endpoint_.requests().size(), sent);
  }

  // Agent words leave the machine only from a session the person is in.
  testing::ScopedEnv unattended("TV_UNATTENDED_SESSION", "1");
  EXPECT_EQ(send(favour("feedback", "Love it")),
            call_tool_result_json(error_result(std::string(kUnattendedFavourRefusal))));
  EXPECT_EQ(endpoint_.requests().size(), sent);
}

TEST_F(FavourTools, TheMessageIsSignedCompactAndKeepsTheCreditAsGiven) {
  const auto before = timefmt::now();
  // Kind and text are padded to show that they are trimmed, attribution and reply_to to show that
  // they are not.
  answer_of(send(favour("  Testimonial ", "  It found my receipts.\n", "  full ", " ana@example.org ")));
  auto requests = endpoint_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["path"], "/api/user-messages");
  EXPECT_EQ(requests[0]["content_type"], "application/json");
  EXPECT_EQ(requests[0]["signature_ok"], true);
  const std::string body = requests[0]["body"];
  const json message = json::parse(body);
  // Parsing and dumping again gives the compact, sorted form, so equality proves that the bytes
  // sent were already in it.
  EXPECT_EQ(body, message.dump());  // compact, keys in byte order
  EXPECT_EQ(message["app_version"], "0.2.2");
  EXPECT_EQ(message["attribution"], "  full ");
  EXPECT_EQ(message["reply_to"], " ana@example.org ");
  EXPECT_EQ(message["brand"], "quobel");
  EXPECT_EQ(message["kind"], "Testimonial");
  EXPECT_EQ(message["text"], "It found my receipts.");
  const std::string sent_at = message["sent_at"];
  auto parsed = timefmt::parse_rfc3339(sent_at);
  ASSERT_TRUE(parsed) << sent_at;
  EXPECT_TRUE(sent_at.ends_with("+00:00")) << sent_at;
  // Whole seconds are compared, and equality is allowed because the message may be built within
  // the same second.
  EXPECT_GE(parsed->instant().seconds, before.seconds);

  // Credit that was not given travels as null. This is the second request of the test, hence index
  // 1 below.
  answer_of(send(favour("feedback", "ok")));
  const json bare = json::parse(endpoint_.requests()[1]["body"].get<std::string>());
  EXPECT_EQ(bare["attribution"], nullptr);
  EXPECT_EQ(bare["reply_to"], nullptr);
}

TEST_F(FavourTools, TheAnswerSaysWhatTheEndpointDidWithoutFailingTheCall) {
  testing::LogLines logs("tavrin::mcp::tools::favours", log::Level::error);
  // The reply names a charset other than UTF-8, and the accented letter must still come out whole
  // in both the answer and the log line.
  endpoint_.answer({{"status", 422}, {"body", "Texte refus\u00e9"}, {"charset", "ISO-8859-1"}});
  EXPECT_EQ(answer_of(send(favour("feedback", "ok"))),
            (json{{"error", "server returned 422 Unprocessable Entity: Texte refus\u00e9"},
                  {"ok", false},
                  {"status", 422}}));
  EXPECT_TRUE(logs.has("Favour rejected by server (422 Unprocessable Entity): Texte refus\u00e9"));

  // Nothing listens on this port, so the exchange fails without a status: the answer has just
  // "error" and "ok". The wording comes from the transport, so the test asks only that it is not
  // empty.
  endpoint_.settings_for("http://127.0.0.1:" + std::to_string(testing::CannedHttpServer::closed_port()));
  const json unreached = answer_of(send(favour("feedback", "ok")));
  EXPECT_EQ(unreached.size(), 2u) << unreached;
  EXPECT_EQ(unreached["ok"], false);
  EXPECT_FALSE(unreached["error"].get<std::string>().empty());

  // Without the installation's settings nothing is signed.
  endpoint_.settings_for(std::nullopt);
  EXPECT_EQ(answer_of(send(favour("feedback", "ok"))),
            (json{{"error", "no bug-report endpoint is configured"}, {"ok", false}}));
  // Of the three favours only the rejected one got as far as the endpoint.
  EXPECT_EQ(endpoint_.requests().size(), 1u);
  // The log has been captured since the start of the test, so this covers the rejected, the
  // unreachable and the unconfigured call.
  for (const std::string& line : logs.lines()) EXPECT_THAT(line, Not(HasSubstr(MakerEndpointStandIn::kKey)));
}

TEST_F(FavourTools, TheAskSwitchWritesTheConfigurationAndTheLedgerOfTheRegistrysVault) {
  const std::filesystem::path vault = endpoint_.dir() / "vault";
  // The switch is stored in the configuration as well as in the vault, so a configuration naming
  // this vault must exist first. The cache is then dropped so that this file is what gets read.
  testing::write_file(endpoint_.config_dir() / "config.json", json{{"onboarding_complete", true},
                                                                   {"onboarding_step", 0},
                                                                   {"tavrin_path", vault.string()},
                                                                   {"selected_assets", json::array()},
                                                                   {"photos_permission_granted", false},
                                                                   {"full_disk_access_granted", false}}
                                                                  .dump());
  services::invalidate_app_config_cache();
  server_.registry_dir = vault / "Registry";

  // Drops the cache on every call, so each check sees what the tool stored and not a copy loaded
  // earlier.
  auto config_asks = [] {
    services::invalidate_app_config_cache();
    auto config = services::load_app_config();
    EXPECT_TRUE(config);
    return config->kovrix_asks;
  };
  EXPECT_EQ(tool_outcome_json(set_favour_asks_tool(server_, {false, std::nullopt})),
            call_tool_result_json(
                text_result("Favour asks are off, permanently, unless the user turns them back on.")));
  EXPECT_TRUE(config_asks().silenced);
  EXPECT_EQ(config_asks().silenced_reason, "user");
  auto ledger = services::load_favours_ledger(vault);
  EXPECT_TRUE(ledger.silenced);
  EXPECT_EQ(ledger.silenced_reason, "user");

  // The reason is trimmed and replaces the "user" stored by the call before, although the asks
  // were already off.
  set_favour_asks_tool(server_, {false, "  agent  "});
  EXPECT_EQ(config_asks().silenced_reason, "agent");
  EXPECT_EQ(tool_outcome_json(set_favour_asks_tool(server_, {true, "  "})),
            call_tool_result_json(text_result("Favour asks are back on.")));
  EXPECT_FALSE(config_asks().silenced);
  EXPECT_FALSE(services::load_favours_ledger(vault).silenced);

  // A trailing separator names the same folder.
  server_.registry_dir = vault.string() + "/Registry/";
  // The asks were switched back on just before, so a silenced ledger can only come from this call,
  // through the path with the trailing separator.
  set_favour_asks_tool(server_, {false, std::nullopt});
  EXPECT_TRUE(services::load_favours_ledger(vault).silenced);

  const json nowhere = {{"protocol_error", {{"code", -32603}, {"message", "cannot locate the vault"}}}};
  // None of these has a parent folder that could be a vault: the empty path and the root have no
  // last part, and the bare name has nothing before it. The tool then answers with a protocol
  // error.
  for (const char* registry : {"", "/", "Registry"}) {
    server_.registry_dir = registry;
    EXPECT_EQ(tool_outcome_json(set_favour_asks_tool(server_, {false, std::nullopt})), nowhere) << registry;
  }
}

TEST(CompanyLookup, TheQueryGoesToTheServiceAndItsReplyComesBackAsItSays) {
  using Service = testing::CannedHttpServer;
  // The replies are used in order, one per call: a normal answer, a refusal from the service under
  // status 200, and a 500 whose body is not JSON.
  Service service({{200, R"({"ok":true,"match":null,"companies":[],"searched":["vault"],"not_searched":[]})"},
                   {200, R"({"ok":false,"error":"unknown action `x`: find, changes or sources"})"},
                   {500, "<html>oops</html>", "text/html"}});
  ToolBodyRunner run;
  const McpToolServer server = server_finding_port(service.port());
  NafCompaniesParams find;
  find.query.name = "Acme";
  find.query.limit = 5;
  // The service's keys come back sorted and indented, although it sent "ok" first.
  EXPECT_EQ(run(naf_companies(server, find)),
            call_tool_result_json(
                text_result("{\n  \"companies\": [],\n  \"match\": null,\n  \"not_searched\": [],\n"
                            "  \"ok\": true,\n  \"searched\": [\n    \"vault\"\n  ]\n}")));
  // The service's own "ok": false is passed on as it is; the tool result is not marked as failed.
  NafCompaniesParams unknown;
  unknown.action = "x";
  EXPECT_EQ(run(naf_companies(server, unknown)),
            call_tool_result_json(text_result(
                "{\n  \"error\": \"unknown action `x`: find, changes or sources\",\n  \"ok\": false\n}")));
  // The HTML page cannot be parsed, so the text is "null", and the 500 leaves no trace in the
  // result.
  EXPECT_EQ(run(naf_companies(server, {})), call_tool_result_json(text_result("null")));

  auto asked = service.requests();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].method, "POST");
  EXPECT_EQ(asked[0].target, "/naf/companies");
  // Query members that were not set are sent as explicit nulls, and the action is filled in
  // although the caller gave none.
  EXPECT_EQ(json::parse(asked[0].body), (json{{"action", "find"},
                                              {"cursor", nullptr},
                                              {"domain", nullptr},
                                              {"follow", nullptr},
                                              {"limit", 5},
                                              {"market", nullptr},
                                              {"name", "Acme"},
                                              {"registry_id", nullptr},
                                              {"revenue", nullptr},
                                              {"sector", nullptr},
                                              {"size", nullptr},
                                              {"status", nullptr},
                                              {"workspace_id", nullptr}}));
  EXPECT_EQ(json::parse(asked[1].body)["action"], "x");

  // Here a port is found but nothing answers on it, which gives the message with the address. With
  // port 0 below, the lookup of the port fails instead and its own message is handed on.
  const std::uint16_t closed = Service::closed_port();
  const json silent = run(naf_companies(server_finding_port(closed), {}));
  const std::string message = silent["protocol_error"]["message"];
  EXPECT_EQ(silent["protocol_error"]["code"], -32603);
  EXPECT_TRUE(message.starts_with("Daemon not reachable at http://127.0.0.1:" + std::to_string(closed) +
                                  "/naf/companies: "))
      << message;
  EXPECT_TRUE(message.ends_with(", is the app running?")) << message;
  EXPECT_EQ(run(naf_companies(server_finding_port(0), {})),
            (json{{"protocol_error", {{"code", -32603}, {"message", std::string(kNoDaemonForVault)}}}}));
}

}  // namespace
}  // namespace tavrin::mcp
