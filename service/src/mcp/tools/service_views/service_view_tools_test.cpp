/*
 * Drives the three service tools against a canned HTTP server and checks both what the agent gets
 * back and what the service was asked. Each test queues its replies first, points a McpToolServer
 * at that server's port with server_finding_port, then runs the tool to its end and reads the
 * outcome as JSON. Replies are used up in the order queued, so the calls must keep the order of
 * the expectations. Two kinds of failure are kept apart: a result with isError set, and a
 * protocol_error with a code.
 */
#include "mcp/tools/service_views/service_view_tools.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mcp/tool_support/daemon_port.h"
#include "mcp/tool_support/tool_test_host.h"
#include "testing/canned_http_server.h"

namespace tavrin::mcp {
namespace {

using ViewService = testing::CannedHttpServer;

class ServiceViewToolsTest : public ::testing::Test {
 protected:
  // Runs a tool's awaitable to its end and gives the outcome as JSON, so the tests read as plain
  // sequential code.
  ToolBodyRunner run{2};
};

TEST_F(ServiceViewToolsTest, VaultSyncAnswersTheOutcomeAndSnapshotAndMarksRefusals) {
  // Used both in the reply and in the expected text. Its opening words make the result an error
  // although the status is 200.
  const std::string push_off =
      "The app does not pull or push this vault (vault_sync_push is off), so nothing was synced. Turn it on "
      "in the "
      "app's config, or sync with git yourself.";
  struct Case {
    ViewService::Reply reply;
    std::string text;
    bool is_error;
  };
  // The first snapshot is sent with push_enabled ahead of commit_enabled and expected the other
  // way round, because nlohmann::json keeps object keys sorted. A reply without a snapshot prints
  // null, while an empty one prints {}. "Partly synced" is not marked as an error. A 200 body that
  // is not JSON, or whose outcome is a number, gives an empty outcome, so the text starts with the
  // two newlines.
  const std::vector<Case> cases = {
      {{200,
        R"({"outcome":"Synced: this vault and the remote are at the same commit; 0 file(s) left uncommitted.",)"
        R"("vault_sync":{"push_enabled":true,"commit_enabled":true,"repo":{"ahead":0}}})"},
       "Synced: this vault and the remote are at the same commit; 0 file(s) left uncommitted.\n\n{\n  "
       "\"commit_enabled\": true,\n  \"push_enabled\": true,\n  \"repo\": {\n    \"ahead\": 0\n  }\n}",
       false},
      {{200, nlohmann::json{{"outcome", push_off}, {"vault_sync", {{"push_enabled", false}}}}.dump()},
       push_off + "\n\n{\n  \"push_enabled\": false\n}",
       true},
      {{200, R"({"outcome":"Not synced: remote refused"})"}, "Not synced: remote refused\n\nnull", true},
      {{200, R"({"outcome":"Partly synced: 1 commit(s) not pushed, 0 not pulled.","vault_sync":{}})"},
       "Partly synced: 1 commit(s) not pushed, 0 not pulled.\n\n{}",
       false},
      {{500, "oops", "text/plain"}, "The app answered 500: oops", true},
      {{503, R"({"outcome":"vault sync is not running in this daemon"})"},
       R"(The app answered 503: {"outcome":"vault sync is not running in this daemon"})",
       true},
      {{200, "not json", "text/plain"}, "\n\nnull", false},
      {{200, R"({"outcome":7,"vault_sync":null})"}, "\n\nnull", false},
  };
  std::vector<ViewService::Reply> replies;
  // Queued in case order, so the nth call below meets the nth case's reply.
  for (const Case& c : cases) replies.push_back(c.reply);
  ViewService service(replies);
  const McpToolServer server = server_finding_port(service.port());
  for (const Case& c : cases) {
    auto got = run(vault_sync(server, {}));
    // Fatal, because the next check indexes the first content item.
    ASSERT_EQ(got["content"].size(), 1u) << got;
    EXPECT_EQ(got["content"][0]["text"], c.text);
    EXPECT_EQ(got["isError"], c.is_error) << c.text;
  }
  const auto asked = service.requests();
  // One request per call: the 500 and 503 replies are not tried again. A retry would also shift
  // every later case onto the wrong reply.
  ASSERT_EQ(asked.size(), cases.size());
  EXPECT_EQ(asked[0].method, "POST");
  EXPECT_EQ(asked[0].target, "/vault-sync/now");
  EXPECT_EQ(asked[0].body, "");

  // With nothing listening, vault_sync answers a result marked as an error, not a protocol error
  // as open_transcription does below.
  const std::uint16_t closed = ViewService::closed_port();
  auto silent = run(vault_sync(server_finding_port(closed), {}));
  EXPECT_EQ(silent["isError"], true);
  const std::string text = silent["content"][0]["text"];
  EXPECT_TRUE(text.starts_with("The app is not answering at http://127.0.0.1:" + std::to_string(closed) +
                               "/vault-sync/now: "))
      << text;
  // Only the two ends of the text are fixed; the transport's own error stands between them.
  EXPECT_TRUE(text.ends_with(". Is it running?")) << text;

  // Port 0 stands for no daemon found. That is a protocol error, with the JSON-RPC internal error
  // code, and no address is named.
  auto nobody = run(vault_sync(server_finding_port(0), {}));
  EXPECT_EQ(nobody["protocol_error"],
            (nlohmann::json{{"code", -32603}, {"message", std::string(kNoDaemonForVault)}}));
}

TEST_F(ServiceViewToolsTest, OpenReviewSendsItsBodyAndCountsTheFilesOrSaysWhyNot) {
  // The first reply serves the call just below, the other four serve the loop in order: a refusal
  // without a reason, one with a reason, a success without a file list, and a page that is not
  // JSON.
  ViewService service({{200, R"({"ok":true,"request":{"files":["/v/a.md","/v/b.md"]}})"},
                       {200, R"({"ok":false})"},
                       {422, R"({"ok":false,"error":"no file to show"})"},
                       {200, R"({"ok":true})"},
                       {200, "<html>", "text/html"}});
  const McpToolServer server = server_finding_port(service.port());
  OpenReviewParams params{{"a.md", "b.md"}, "Draft", std::nullopt};
  auto opened = run(open_review(server, params));
  EXPECT_EQ(opened["isError"], false);
  // The count is taken from the reply's files, not from the paths asked for. Both are 2 here, but
  // the loop sends the same two paths and expects 0 when the reply lists none.
  EXPECT_EQ(opened["content"][0]["text"],
            "The review view opens in the app on 2 file(s). What the person says there arrives as a message "
            "about the "
            "file.");
  struct Case {
    std::string text;
    bool is_error;
  };
  // The daemon's own error text is passed on when there is one, even with status 422. Without it,
  // "no answer from the daemon" stands in, for a bare refusal and for an unreadable body alike.
  for (const Case& c : {
           Case{"Could not open the review view: no answer from the daemon", true},
           Case{"Could not open the review view: no file to show", true},
           Case{"The review view opens in the app on 0 file(s). What the person says there arrives as a "
                "message about "
                "the file.",
                false},
           Case{"Could not open the review view: no answer from the daemon", true},
       }) {
    auto got = run(open_review(server, params));
    EXPECT_EQ(got["content"][0]["text"], c.text);
    EXPECT_EQ(got["isError"], c.is_error) << c.text;
  }
  const auto asked = service.requests();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].target, "/review/open");
  // Compared as parsed JSON, so key order does not matter. The unset preview must go out as an
  // explicit null, not be left out.
  EXPECT_EQ(nlohmann::json::parse(asked[0].body),
            (nlohmann::json{{"paths", {"a.md", "b.md"}}, {"preview", nullptr}, {"title", "Draft"}}));
}

TEST_F(ServiceViewToolsTest, OpenTranscriptionNamesTheFirstFileAndFailsWithoutAnAnswer) {
  // Only the first of several files is named. An empty list still counts as success and leaves the
  // name blank, which gives "on ." below.
  ViewService service({{200, R"({"ok":true,"request":{"files":["/v/memo.md","/v/other.md"]}})"},
                       {200, R"({"ok":true,"request":{"files":[]}})"},
                       {200, R"({"ok":false,"error":"Registry does not exist"})"}});
  const McpToolServer server = server_finding_port(service.port());
  EXPECT_EQ(run(open_transcription(server, {"Media/memo.wav"}))["content"][0]["text"],
            "The app opens its transcription viewer on /v/memo.md.");
  EXPECT_EQ(run(open_transcription(server, {"x"}))["content"][0]["text"],
            "The app opens its transcription viewer on .");
  auto refused = run(open_transcription(server, {"Registry"}));
  EXPECT_EQ(refused["isError"], true);
  EXPECT_EQ(refused["content"][0]["text"], "Could not open the transcription: Registry does not exist");
  EXPECT_EQ(service.requests().at(0).target, "/transcriptions/open");
  // The path goes out as the agent gave it, still relative. The raw text can be compared because
  // there is a single key.
  EXPECT_EQ(service.requests().at(0).body, R"({"path":"Media/memo.wav"})");

  // An unreachable daemon is a protocol error here, so there is no isError or content to look at.
  const std::uint16_t closed = ViewService::closed_port();
  auto unreachable = run(open_transcription(server_finding_port(closed), {"x"}));
  ASSERT_TRUE(unreachable.contains("protocol_error")) << unreachable;
  EXPECT_EQ(unreachable["protocol_error"]["code"], -32603);
  EXPECT_TRUE(unreachable["protocol_error"]["message"].get<std::string>().starts_with(
      "Daemon not reachable at http://127.0.0.1:" + std::to_string(closed) + "/transcriptions/open: "))
      << unreachable;
}

}  // namespace
}  // namespace tavrin::mcp
