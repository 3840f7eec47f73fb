#include "mcp/tools/reports/bug_report_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "mcp/tool_results.h"
#include "mcp/tool_support/maker_endpoint_test_stand_in.h"
#include "mcp/tool_support/tool_test_host.h"
#include "testing/canned_http_server.h"
#include "testing/log_lines.h"
#include "testing/scoped_env.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::mcp {
namespace {

using nlohmann::json;

// One call to the builder, with the arguments as the tool passed them on. An absent e-mail is
// nullopt here, which the tests tell apart from an empty string.
struct BuiltReport {
  std::string description;
  std::optional<std::string> reporter_email;
};

// The document builder of the host, standing in for the service's: it records what it was asked
// and answers a small document of the same shape (or the error it is told to).
class ReportTools : public ::testing::Test {
 protected:
  // Port 0 leaves the default server without a service to ask, and the follow-up test relies on
  // that for one of its refusals.
  ReportTools() : server_(server_finding_port(0)) { use_host(server_); }

  void use_host(McpToolServer& server) {
    // The hook captures the fixture, so a server set up here must not be called after the test
    // ends. Servers local to a test body are gone before the fixture is.
    server.host.bug_report_payload = [this](const std::string& description,
                                            const std::optional<std::string>& email) -> Result<json> {
      std::lock_guard lock(mu_);
      // Recorded before the failure switch is read, so a build that fails still counts in built().
      built_.push_back({description, email});
      if (failure_) return fail(*failure_);
      // nlohmann's default object keeps its keys sorted, so the expected bodies below run from
      // app_brand to reporter_email whatever the order written here.
      return json{{"app_brand", "quobel"},
                  {"description", description},
                  {"reporter_email", email ? json(*email) : json(nullptr)},
                  {"metadata",
                   {{"arch", "x86_64"}, {"sanitized_config", {{"current_account_token", "[redacted]"}}}}}};
    };
  }
  // Gives a copy made under the lock, so a test can index the result without holding it. Two calls
  // give two separate vectors.
  std::vector<BuiltReport> built() {
    std::lock_guard lock(mu_);
    return built_;
  }
  // Runs the coroutine to its end and gives the outcome as JSON, so tool results and protocol
  // errors are compared the same way. The parameters are taken by value, so a test can submit the
  // same object again.
  json submit(const McpToolServer& server, SubmitBugReportParams params) {
    return run_(submit_bug_report(server, std::move(params)));
  }
  // The defaults mean "not given", which for the approval is a different case from an explicit
  // false.
  static SubmitBugReportParams report(std::string description,
                                      std::optional<std::string> asked_by = std::nullopt,
                                      std::optional<bool> approved = std::nullopt) {
    SubmitBugReportParams p;
    p.description = std::move(description);
    p.asked_by = std::move(asked_by);
    p.user_approved = approved;
    return p;
  }
  // Reads the JSON held in the text item of a result. The default of true makes an outcome without
  // `isError`, such as a protocol error, fail the check. A failed submission still passes it,
  // because its failure is told by `ok` inside the text.
  static json answer_of(const json& outcome) {
    EXPECT_EQ(outcome.value("isError", true), false) << outcome;
    return json::parse(outcome["content"][0]["text"].get<std::string>());
  }

  MakerEndpointStandIn endpoint_;
  McpToolServer server_;
  std::mutex mu_;
  std::vector<BuiltReport> built_;
  // While set, the hook answers with this error. It stays set until a test resets it.
  std::optional<std::string> failure_;
  // Declared last and so destroyed first, before the mutex, the record and the endpoint that a
  // tool body may touch.
  ToolBodyRunner run_{2};
};

// Pins what counts as a background caller: the exact lower-case prefix "dreamer:", even with
// nothing after it. "Dreamer:detective", "dreamer-detective", "dreamer" and " dreamer:x" all miss
// it and pass without approval. For a caller that matches, an absent approval and a false one are
// both refused, and true passes.
TEST_F(ReportTools, OnlyABackgroundCallerNeedsApprovalAndTheGateComesBeforeEverything) {
  const json invalid = {
      {"protocol_error", {{"code", -32602}, {"message", "description must be a non-empty string"}}}};
  // `refused` tells whether the gate answers. False does not mean the submission succeeds, since
  // the blank description then ends it.
  struct Case {
    std::optional<std::string> asked_by;
    std::optional<bool> approved;
    bool refused;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, false}, {"claude", false, false},
      {"user", std::nullopt, false},       {"Dreamer:detective", false, false},
      {"dreamer-detective", false, false}, {"dreamer", false, false},
      {" dreamer:x", false, false},        {"dreamer:", std::nullopt, true},
      {"dreamer:detective", false, true},  {"dreamer:detective", true, false},
  };
  // A blank description shows which gate answered: a refusal comes before the description is
  // looked at, and nothing is built or sent either way.
  for (const Case& c : cases) {
    const json got = submit(server_, report("   ", c.asked_by, c.approved));
    SCOPED_TRACE(c.asked_by.value_or("(none)"));
    if (c.refused)
      EXPECT_EQ(got, call_tool_result_json(text_result(background_submission_refusal(*c.asked_by))));
    else
      EXPECT_EQ(got, invalid);
  }
  EXPECT_THAT(background_submission_refusal("d"),
              HasSubstr("from this pass. \n\nTo proceed: use ask_question"));

  // With nobody watching, no caller's own name is trusted; an empty mark is no mark.
  {
    // The mark works on a server built before it was set, for the calls made while this object
    // lives. "claude", which passed in the table above, is now refused.
    testing::ScopedEnv unattended("TV_UNATTENDED_SESSION", "1");
    EXPECT_EQ(submit(server_, report("the map is blank", "claude")),
              call_tool_result_json(text_result(background_submission_refusal("claude"))));
    // The approval carries this call past the gate, so the answer is the description error and not
    // a refusal.
    EXPECT_EQ(submit(server_, report("   ", "user", true)), invalid);
    // An agent's own approval is not the person's: with no consent held by the service, refused.
    SubmitBugReportParams self_approved = report("the map is blank", "dreamer:detective", true);
    self_approved.follows_report = "r1";
    EXPECT_EQ(submit(server_, self_approved),
              call_tool_result_json(text_result(background_submission_refusal("dreamer:detective"))));
  }
  {
    testing::ScopedEnv marked_empty("TV_UNATTENDED_SESSION", "");
    EXPECT_EQ(submit(server_, report("   ", "claude")), invalid);
  }
  // Some of the refused calls above had a real description, so this also shows that a refusal
  // comes before the builder is asked.
  EXPECT_TRUE(built().empty());
  EXPECT_TRUE(endpoint_.requests().empty());
}

TEST_F(ReportTools, TheTrimmedReportIsSignedOnceAndTheAnswerTellsWhatTheEndpointDid) {
  SubmitBugReportParams p = report("  the map is blank \n");
  p.reporter_email = " ana@example.org ";
  p.follows_report = " r-1 ";
  // The endpoint's reply body stays a string under `response`, so its quotes come out escaped
  // instead of becoming nested JSON.
  EXPECT_EQ(submit(server_, p)["content"][0]["text"],
            "{\n  \"ok\": true,\n  \"response\": \"{\\\"id\\\":\\\"r-77\\\"}\",\n  \"status\": 201\n}");
  ASSERT_EQ(built().size(), 1u);
  // Checked on the hook's record, which shows that the trimming happens before the document is
  // built.
  EXPECT_EQ(built()[0].description, "the map is blank");
  EXPECT_EQ(built()[0].reporter_email, "ana@example.org");
  auto sent = endpoint_.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["method"], "POST");
  EXPECT_EQ(sent[0]["path"], "/api/bug-reports");
  EXPECT_EQ(sent[0]["content_type"], "application/json");
  EXPECT_EQ(sent[0]["signature_ok"], true);
  // The bytes sent are one compact serialisation of the document with its follow-up reference.
  EXPECT_EQ(
      sent[0]["body"],
      R"({"app_brand":"quobel","description":"the map is blank","metadata":{"arch":"x86_64","follows_report":"r-1",)"
      R"("sanitized_config":{"current_account_token":"[redacted]"}},"reporter_email":"ana@example.org"})");

  // Blank optional fields are none: no e-mail, nothing added to the metadata.
  p.reporter_email = "  ";
  p.follows_report = "  ";
  answer_of(submit(server_, p));
  // Index 1 is the second submission of this test, as both records keep the first.
  EXPECT_EQ(built()[1].reporter_email, std::nullopt);
  EXPECT_FALSE(
      json::parse(endpoint_.requests()[1]["body"].get<std::string>())["metadata"].contains("follows_report"));

  testing::LogLines logs("tavrin::services::maker_endpoint");
  endpoint_.answer({{"status", 401}, {"body", "bad signature"}});
  EXPECT_EQ(
      answer_of(submit(server_, report("x"))),
      (json{{"error", "server returned 401 Unauthorized: bad signature"}, {"ok", false}, {"status", 401}}));
  EXPECT_TRUE(logs.has("Bug report rejected by server (401 Unauthorized): bad signature"));

  endpoint_.settings_for("http://127.0.0.1:" + std::to_string(testing::CannedHttpServer::closed_port()));
  const json unreached = answer_of(submit(server_, report("x")));
  // Just `ok` and `error`: no reply came, so there is no status to give.
  EXPECT_EQ(unreached.size(), 2u) << unreached;
  EXPECT_EQ(unreached["ok"], false);
  // Only the lead is compared, because the rest is the connection error's own text.
  EXPECT_TRUE(unreached["error"].get<std::string>().starts_with("could not reach bug-report endpoint: "))
      << unreached;

  // Without settings nothing is signed, with no key or an empty one.
  endpoint_.settings_for(std::nullopt);
  EXPECT_EQ(answer_of(submit(server_, report("x"))),
            (json{{"error", "could not reach bug-report endpoint: no bug-report endpoint is configured"},
                  {"ok", false}}));

  // A document that cannot be built is the answer; nothing goes out.
  endpoint_.settings_for("http://127.0.0.1:1");
  // With settings in place again, the builder's error is what this answer must show.
  failure_ = "load config: no such file";
  EXPECT_EQ(answer_of(submit(server_, report("x"))),
            (json{{"error", "load config: no such file"}, {"ok", false}}));
  // The three are the full report, the one with blank optional fields and the one answered 401.
  // The closed port, the missing settings and the failed build added none.
  EXPECT_EQ(endpoint_.requests().size(), 3u);
  // The signing key must not show up in the captured log lines, whichever way a submission failed.
  for (const std::string& line : logs.lines()) EXPECT_THAT(line, Not(HasSubstr(MakerEndpointStandIn::kKey)));
}

TEST_F(ReportTools, ThePreviewIsTheDocumentPrettyWithThePlaceholderAndSendsNothing) {
  // An absent description and one of only whitespace must both give the placeholder, where
  // submitting a blank one is an error.
  for (const std::optional<std::string>& description :
       {std::optional<std::string>(), std::optional<std::string>(" \t")}) {
    PreviewBugReportParams p;
    p.description = description;
    p.reporter_email = "   ";
    const json got = tool_outcome_json(preview_bug_report_tool(server_, p));
    EXPECT_EQ(got["isError"], false);
    const std::string text = got["content"][0]["text"];
    // The dash is compared as the character itself, so the preview must not write it as a JSON
    // escape.
    EXPECT_TRUE(
        text.starts_with("{\n  \"app_brand\": \"quobel\",\n  \"description\": \"(preview \u2014 fill in"))
        << text;
    EXPECT_THAT(text, HasSubstr("\"current_account_token\": \"[redacted]\""));
  }
  PreviewBugReportParams p;
  p.description = "  it froze  ";
  p.reporter_email = " ana@example.org ";
  tool_outcome_json(preview_bug_report_tool(server_, p));
  // The loop above left two records, so the last one belongs to this call. The trimming matches
  // that of a submission.
  EXPECT_EQ(built().back().description, "it froze");
  EXPECT_EQ(built().back().reporter_email, "ana@example.org");

  failure_ = "load config: missing field `tavrin_path`";
  // A failed build is a protocol error here, while submitting turns the same failure into an
  // answer with `ok` false.
  EXPECT_EQ(tool_outcome_json(preview_bug_report_tool(server_, p)),
            (json{{"protocol_error",
                   {{"code", -32603}, {"message", "load config: missing field `tavrin_path`"}}}}));
  failure_.reset();

  // Text that is not UTF-8 cannot be shown as JSON.
  McpToolServer broken;
  // The byte 0xC3 opens a two-byte UTF-8 sequence that the string never finishes. nlohmann throws
  // on such text when dumping strictly, and the tool must answer with a protocol error instead.
  broken.host.bug_report_payload = [](const std::string&, const std::optional<std::string>&) -> Result<json> {
    return json{{"log_excerpt", "caf\xC3"}};
  };
  const json serialize = tool_outcome_json(preview_bug_report_tool(broken, p));
  EXPECT_EQ(serialize["protocol_error"]["code"], -32603);
  EXPECT_TRUE(serialize["protocol_error"]["message"].get<std::string>().starts_with("serialize: "))
      << serialize;
  // A server whose host has no builder hook is answered with the same code.
  EXPECT_EQ(tool_outcome_json(preview_bug_report_tool(McpToolServer{}, p))["protocol_error"]["code"], -32603);
  EXPECT_TRUE(endpoint_.requests().empty());
}

TEST_F(ReportTools, AReportFollowUpGoesOutOnlyWithAUseOfThePersonsConsent) {
  // The replies are given in order: the first submission gets its consent, the second finds none
  // left.
  testing::CannedHttpServer service(
      {{200, R"({"ok":true})"}, {200, R"({"error":"no follow-up was asked for this report","ok":false})"}});
  // Two servers play here: this one grants consent, while the fixture's endpoint receives the
  // report.
  McpToolServer server = server_finding_port(service.port());
  use_host(server);
  SubmitBugReportParams p =
      report("Follow-up to report r1: nothing in these logs explains it.", "report-follow-up", true);
  p.follows_report = "  r1 ";
  EXPECT_EQ(answer_of(submit(server, p))["ok"], true);
  ASSERT_EQ(endpoint_.requests().size(), 1u);
  EXPECT_EQ(json::parse(endpoint_.requests()[0]["body"].get<std::string>())["metadata"]["follows_report"],
            "r1");
  // The service has no use left: refused like a background caller, nothing built.
  const json refusal = call_tool_result_json(text_result(background_submission_refusal("report-follow-up")));
  // The same parameters as before, so only the service's second reply makes the difference.
  // Consent is asked for again on each submission and not remembered from the first.
  EXPECT_EQ(submit(server, p), refusal);
  auto asked = service.requests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].method, "POST");
  EXPECT_EQ(asked[0].target, "/troubleshoot/follow-up/approval");
  // The id is trimmed before it is sent: "  r1 " is asked about as "r1", the same form the
  // metadata carries.
  EXPECT_EQ(json::parse(asked[0].body), (json{{"follows_report", "r1"}}));

  // No report to name, or no service to ask: refused without asking.
  p.follows_report = " ";
  EXPECT_EQ(submit(server, p), refusal);
  p.follows_report = "r1";
  EXPECT_EQ(submit(server_, p), refusal);
  // A reply that is not the service's consent counts as none.
  testing::CannedHttpServer odd({{500, R"({"ok":true})"}, {200, "ok"}});
  McpToolServer elsewhere = server_finding_port(odd.port());
  use_host(elsewhere);
  // Takes the 500 reply, whose body says `ok` true: the status must be good as well. The next call
  // takes the 200 whose body is not JSON.
  EXPECT_EQ(submit(elsewhere, p), refusal);
  EXPECT_EQ(submit(elsewhere, p), refusal);
  // Still the two requests from before, so the blank report id was refused without a question to
  // the service.
  EXPECT_EQ(service.requests().size(), 2u);
  // One document for six submissions: the five refusals came before the builder.
  EXPECT_EQ(built().size(), 1u);
  EXPECT_EQ(endpoint_.requests().size(), 1u);
}

}  // namespace
}  // namespace tavrin::mcp
