/*
 * Checks what the round tools answer when the service cannot be reached, replies with an error
 * status or refuses a note, and how round status puts together what the host's hooks give. A
 * canned server that replies in a set order, or a port with no listener, plays the service. The
 * two service calls are coroutines and go through ToolBodyRunner, while round status is called
 * directly, and the outcomes are compared as JSON.
 */
#include "mcp/tools/rounds/round_tools.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "mcp/tool_support/tool_test_host.h"
#include "testing/canned_http_server.h"

namespace tavrin::mcp {
namespace {

TEST(RoundTools, ServiceCallsThatDoNotComplete) {
  ToolBodyRunner run{2};
  // Nothing listens on this port, so the connection itself fails and there is no reply to read.
  const std::uint16_t closed = testing::CannedHttpServer::closed_port();
  const std::string address = "http://127.0.0.1:" + std::to_string(closed);

  auto trigger = run(trigger_dreamer(server_finding_port(closed), {}));
  EXPECT_EQ(trigger["protocol_error"]["code"], -32603) << trigger;
  const std::string trigger_text = trigger["protocol_error"]["message"];
  // Only the start and the end are compared, because the middle is the connection error's own
  // text.
  EXPECT_TRUE(trigger_text.starts_with("Daemon not reachable at " + address + "/dreamer/trigger: "))
      << trigger_text;
  EXPECT_TRUE(trigger_text.ends_with(" \u2014 is the app running?")) << trigger_text;

  // The two empty braces leave the optional fields absent, so the body carries the text alone.
  auto message = run(send_dreamer_message(server_finding_port(closed), {"hi", {}, {}}));
  const std::string message_text = message["protocol_error"]["message"];
  EXPECT_TRUE(message_text.starts_with("Daemon not reachable at " + address + "/dreamer/message: "))
      << message_text;

  // A reply that is not 2xx names its status whatever its body.
  testing::CannedHttpServer service({{500, "", "text/plain"}});
  auto failed = run(send_dreamer_message(server_finding_port(service.port()), {"hi", {}, {}}));
  // The reply's body is empty, so the message stops right after the colon and space.
  EXPECT_EQ(failed["protocol_error"]["message"],
            "Daemon returned 500 Internal Server Error for /dreamer/message: ");
}

// The service's answer to a note, passed on: a refusal (ok false) is a failed result with the
// service's reason, or its whole body when it gives none; anything else is the sent text.
TEST(RoundTools, ANoteTheServiceRefusesIsAFailure) {
  ToolBodyRunner run{2};
  const char* consent =
      R"({"error":"The person has not agreed to agent rounds yet","ok":false,"refused":"consent-pending"})";
  // The replies are used up in this order, one for each case below, so the two lists must be kept
  // in step.
  testing::CannedHttpServer service({{200, consent},
                                     {200, R"({"ok":false,"no_session":true})"},
                                     {200, R"({"ok":true,"session":"qbl-dreamer-x"})"},
                                     {200, "not json"}});
  const McpToolServer server = server_finding_port(service.port());
  struct Case {
    const char* text;
    bool is_error;
  };
  const Case cases[] = {
      {"The person has not agreed to agent rounds yet", true},
      {R"({"ok":false,"no_session":true})", true},
      {R"(Sent note to the running session. Daemon: {"ok":true,"session":"qbl-dreamer-x"})", false},
      {"Sent note to the running session. Daemon: not json", false},
  };
  for (const auto& c : cases) {
    auto answer = run(send_dreamer_message(server, {"hi", {}, {}}));
    EXPECT_EQ(answer["isError"], c.is_error) << c.text;
    // Compares the whole array, so a second content item would fail the test too.
    EXPECT_EQ(answer["content"], nlohmann::json::array({{{"type", "text"}, {"text", c.text}}})) << c.text;
  }
}

TEST(RoundTools, RoundStatusLinesFromTheHooks) {
  const std::map<std::string, std::string> lines = {{"qbl-a", "- weekly · a"}, {"tv-b", "- monthly · b"}};
  McpToolServer server;
  std::vector<std::string> listed;
  // Reads `listed` at the time of the call, so each case changes the sessions by assigning to it,
  // without a new hook.
  server.host.list_round_sessions = [&]() -> Result<std::vector<std::string>> { return listed; };
  server.host.round_status_line = [&](std::string_view session) -> std::optional<std::string> {
    // The map's keys are compared as std::string, so the view has to be copied before the lookup.
    auto it = lines.find(std::string(session));
    if (it == lines.end()) return std::nullopt;
    return it->second;
  };
  struct Case {
    std::vector<std::string> sessions;
    std::string text;
  };
  // The last case lists three sessions, of which "qbl-yours-x" has no line, so the count is 2. Its
  // lines follow the listing, with "tv-b" first, and not the sorted order of the map.
  const std::vector<Case> cases = {
      {{}, "No rounds are running in this vault."},
      {{"qbl-yours-x", "other"}, "No rounds are running in this vault."},
      {{"tv-b", "qbl-yours-x", "qbl-a"}, "2 round(s) running:\n- monthly · b\n- weekly · a"},
  };
  for (const Case& c : cases) {
    listed = c.sessions;
    auto got = tool_outcome_json(run_round_status(server, {}));
    EXPECT_EQ(got["content"][0]["text"], c.text);
    EXPECT_EQ(got["isError"], false);
  }

  // Replaces the listing hook alone. The line hook is still set, but the error must be answered
  // before it is used.
  server.host.list_round_sessions = []() -> Result<std::vector<std::string>> {
    return fail("Failed to list tmux sessions: No such file or directory");
  };
  EXPECT_EQ(tool_outcome_json(run_round_status(server, {}))["protocol_error"],
            (nlohmann::json{{"code", -32603},
                            {"message",
                             "Could not list the app's rounds: Failed to list tmux sessions: No such file or "
                             "directory"}}));
}

}  // namespace
}  // namespace tavrin::mcp
