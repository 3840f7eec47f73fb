/*
 * Pins what the engine step and the gate tell the user, mostly by handing hand-built tool lists
 * and setup states straight to plain functions, with no service involved. Between them the tests
 * cover the whole path of the data: replies are read into tools and a state, install_plan turns
 * those into a plan, and the two views word it, with or without an install that has already ended.
 * The last test goes through the registered commands instead, in a scratch vault without a
 * service. Expected sentences are spelled out in full, so rewording a text means changing it here
 * too.
 */
#include "desktop/engine/engine_step.h"

#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "decisions/i18n/catalog_table.h"
#include "desktop/command_table.h"
#include "desktop/command_test_support.h"
#include "desktop/engine/engine_test_vault.h"
#include "desktop/sessions/step_outcome.h"

namespace tavrin::desktop {
namespace {

using nlohmann::json;
using Tools = std::vector<Tool>;
// Default-constructed, and the step view's sentences expected with it are the English ones.
const decisions::UiLocale kStepLocale;

// The label doubles as the id, and the hint is passed on untrimmed, so a test can hand in blanks
// around a command or a hint of blanks alone.
Tool missing_tool(const char* label, const char* hint) {
  return {label, label, "missing", hint};
}
// The id is what matters here: `claude_installed` is expected to follow the installed tool's id,
// "claude" or "codex", depending on the harness.
Tool installed_tool(const char* id) {
  return {id, id, "installed", ""};
}
// The flags stand in the order file_present, onboarding_complete, oauth_present, so the two states
// differ in the sign-in alone.
constexpr SetupState kSignedIn{true, true, true};
constexpr SetupState kSignedOut{true, true, false};

// Missing tools are weighed before the agent's files: the first half shows install and damaged,
// the table below what the files decide once nothing is missing.
TEST(InstallPlan, MissingToolsAndTheAgentsFilesDecide) {
  // Three tools, one label in the plan: tmux is installed, and Helper's hint is a single blank,
  // which counts as no hint. Node.js stays, its command stripped of the blanks at both ends.
  const Tools node_and_bare = {installed_tool("tmux"), missing_tool("Node.js", "  curl -fsSL n.sh | bash "),
                               missing_tool("Helper", " ")};
  // std::get throws when the variant holds another alternative, so a wrong kind of plan fails the
  // test here, before its fields are looked at.
  auto install = std::get<PlanInstall>(install_plan(node_and_bare, kSignedIn));
  EXPECT_EQ(install.labels, std::vector<std::string>{"Node.js"});
  EXPECT_EQ(install.command, "curl -fsSL n.sh | bash");
  // The state is unknown here and the plan is still an install, so nothing about the agent's files
  // is needed to offer one. The two hints "a" and "b" become the one command line "a; b".
  install = std::get<PlanInstall>(
      install_plan(Tools{missing_tool("A", "a"), missing_tool("B", "b")}, std::nullopt));
  EXPECT_EQ(install.command, "a; b");
  EXPECT_EQ(
      std::get<PlanDamaged>(install_plan(Tools{missing_tool("A", ""), missing_tool("B", "")}, kSignedIn))
          .labels,
      (std::vector<std::string>{"A", "B"}));

  struct Case {
    std::optional<Tools> tools;
    std::optional<SetupState> state;
    // Counted from 0 in the order InstallPlan lists its alternatives: install 0, damaged 1,
    // unknown 2, ready 3, signin 4. Reordering the variant changes these numbers.
    std::size_t plan;  // the variant's index
  };
  constexpr std::size_t unknown = 2, ready = 3, signin = 4;
  // The first two rows each lack one half of the knowledge, and either gap is enough for unknown.
  // An empty tool list is not a gap: it means nothing is missing, so the state decides.
  const Case cases[] = {
      {std::nullopt, kSignedIn, unknown},
      {Tools{}, std::nullopt, unknown},
      {Tools{installed_tool("claude")}, kSignedIn, ready},
      {Tools{}, SetupState{false, true, true}, ready},  // whether the file is there is the gate's question
      {Tools{}, kSignedOut, signin},
      {Tools{}, SetupState{true, false, true}, signin},
      // Only exactly "missing" counts.
      {Tools{{"claude", "Claude Code CLI", "Missing", "x"}, {"tmux", "tmux", "unknown", "y"}}, kSignedIn,
       ready},
  };
  // Comparing indexes is enough, as the three plans expected here are empty structs with no
  // content to check.
  for (const Case& c : cases) EXPECT_EQ(install_plan(c.tools, c.state).index(), c.plan);
}

TEST(InstallPlan, TheServicesRepliesAreReadStrictly) {
  // One good entry, one bare number and one entry whose id is a number: the reader is strict about
  // the reply's outer shape but lenient about single elements. The extra `path` does no harm.
  auto tools =
      read_tool_list(std::string(R"({"tools":[{"id":"claude","label":"Claude Code CLI","status":"missing",
      "install_hint":"curl x | bash","path":null},7,{"id":3,"status":"installed"}]})"));
  ASSERT_TRUE(tools);
  // The 7 is kept as a tool with empty fields, so the count stays 3 and the third entry stays at
  // index 2. A numeric id reads as empty without costing that entry its status.
  ASSERT_EQ(tools->size(), 3u);
  EXPECT_EQ((*tools)[0].install_hint, "curl x | bash");
  EXPECT_EQ((*tools)[1].label, "");
  EXPECT_EQ((*tools)[2].id, "");
  EXPECT_EQ((*tools)[2].status, "installed");
  // In turn: `tools` is an object, the reply is an array, the text is no JSON, and `tools` is
  // absent. Each gives no list, which differs from an empty list: no list makes the plan unknown.
  for (const char* reply : {R"({"tools":{}})", R"([])", "nope", R"({"ok":true})"})
    EXPECT_FALSE(read_tool_list(std::string(reply))) << reply;
  EXPECT_FALSE(read_tool_list(fail(std::string("no daemon port file"))));

  // Members beside the three flags, such as `ok` and `engine`, are ignored. The flags differ in
  // value here, so a reader that mixed them up would be caught.
  auto state = read_setup_state(std::string(
      R"({"ok":true,"engine":"claude","file_present":true,"onboarding_complete":false,"oauth_present":true})"));
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->file_present && !state->onboarding_complete && state->oauth_present);
  // A flag left out, a flag given as the string "true", and a reply that is an array: no flag is
  // defaulted to false, since that would turn an unknown state into a request to sign in.
  for (const char* reply :
       {R"({"file_present":true,"onboarding_complete":true})",
        R"({"file_present":true,"onboarding_complete":true,"oauth_present":"true"})", "[]"})
    EXPECT_FALSE(read_setup_state(std::string(reply))) << reply;
}

TEST(EngineStepView, EachPlanGivesItsStep) {
  // Expected even when nothing is known about the engine, so `login_command` does not depend on
  // the plan. It contains double quotes, hence the dump() below, which escapes it for the JSON
  // text.
  const char* claude_line = R"(PATH="$HOME/.local/bin:$PATH"; export PATH; claude auth login)";
  const json unknown = engine_step_view(std::nullopt, std::nullopt, false, kStepLocale);
  // The whole object is compared, so a member added to the view or dropped from it shows up here.
  // The later checks look at single members.
  EXPECT_EQ(
      unknown,
      json::parse(
          R"({"kind":"unknown","line":null,"command":null,"lead":null,"lead_ahead":null,"still_missing":null,"install_failed":null,
      "done":false,"may_skip":true,"claude_installed":null,"login_command":)" +
          json(claude_line).dump() +
          R"(,"expect_silence":"It can go quiet for a minute or two while it downloads. That's normal — leave it running."})"));

  // Other is missing too but has no hint, so no sentence names it. `claude_installed` is false
  // rather than null, because a tool list is there and no installed "claude" is in it.
  const json install =
      engine_step_view(Tools{missing_tool("Node.js", "apt install nodejs"), missing_tool("Other", "")},
                       kSignedIn, false, kStepLocale);
  EXPECT_EQ(install["kind"], "install");
  EXPECT_EQ(install["line"], "I need Node.js before I can work. I'll install it here.");
  EXPECT_EQ(install["command"], "apt install nodejs");
  EXPECT_EQ(install["lead"], "Installing Node.js. You can watch it work below.");
  EXPECT_EQ(install["lead_ahead"], "Ready to install Node.js. Nothing has started yet.");
  EXPECT_EQ(install["still_missing"], "Still missing: Node.js.");
  EXPECT_EQ(install["may_skip"], false);
  EXPECT_EQ(install["claude_installed"], false);

  // Several tools change the grammar: "it" becomes "them", and the sentences join the names as "A,
  // B and C", while `still_missing` is a plain list with commas throughout.
  const json three =
      engine_step_view(Tools{missing_tool("A", "a"), missing_tool("B", "b"), missing_tool("C", "c")},
                       std::nullopt, false, kStepLocale);
  EXPECT_EQ(three["line"], "I need A, B and C before I can work. I'll install them here.");
  EXPECT_EQ(three["lead"], "Installing A, B and C. You can watch it work below.");
  EXPECT_EQ(three["lead_ahead"], "Ready to install A, B and C. Nothing has started yet.");
  EXPECT_EQ(three["still_missing"], "Still missing: A, B, C.");

  const json damaged =
      engine_step_view(Tools{missing_tool("A", ""), missing_tool("B", "")}, kSignedIn, false, kStepLocale);
  EXPECT_EQ(damaged["kind"], "damaged");
  EXPECT_EQ(damaged["line"],
            "A and B should have shipped with the app and is missing, so this installation is damaged. "
            "Reinstalling Quobel puts it back.");
  // With no hint there is no command to run from this step, so the user may go on without it,
  // unlike at install and sign-in.
  EXPECT_EQ(damaged["may_skip"], true);
  EXPECT_EQ(damaged["command"], nullptr);

  const json signin = engine_step_view(Tools{installed_tool("claude")}, kSignedOut, false, kStepLocale);
  EXPECT_EQ(signin["kind"], "signin");
  EXPECT_EQ(signin["line"], "Now sign in to Claude Code. Use the Claude account that has your plan.");
  EXPECT_EQ(signin["may_skip"], false);
  EXPECT_EQ(signin["claude_installed"], true);

  const json ready = engine_step_view(Tools{installed_tool("codex")}, kSignedIn, false, kStepLocale);
  EXPECT_EQ(ready["kind"], "ready");
  EXPECT_EQ(ready["done"], true);
  EXPECT_EQ(ready["may_skip"], true);
  EXPECT_EQ(ready["claude_installed"], false);  // Codex is there, but the harness is Claude's

  // Under Codex the engine named is Codex, the sign-in is Codex's, and its program is looked for.
  const json codex = engine_step_view(Tools{installed_tool("codex")}, kSignedOut, true, kStepLocale);
  EXPECT_EQ(codex["line"], "Now sign in to Codex. Use the ChatGPT account that has your plan.");
  EXPECT_EQ(codex["claude_installed"], true);
  EXPECT_EQ(codex["login_command"], R"(PATH="$HOME/.local/bin:$PATH"; export PATH; codex login)");
  // The path holds the word "Claude" on purpose: under Codex the view's sentences are reworded,
  // but a command must come through unchanged, or it would point to a folder that does not exist.
  const json hint =
      engine_step_view(Tools{missing_tool("Codex CLI", "'/home/Claude/bin/quobeld' install-engine codex")},
                       kSignedIn, true, kStepLocale);
  EXPECT_EQ(hint["command"], "'/home/Claude/bin/quobeld' install-engine codex");
}

// The rows compare the gate's whole answer, so they also show which members are left out.
TEST(EngineGateView, OneSentenceSaysWhyACloseCannotStart) {
  struct Case {
    std::optional<Tools> tools;
    std::optional<SetupState> state;
    // The view's exact dump. nlohmann::json keeps an object's keys sorted, which is why
    // `install_command` stands between `can_run` and `line`.
    const char* want;
  };
  // The fourth row parts from install_plan: without a tool list the plan is unknown, yet the gate
  // lets a signed-in agent run. A null `line` has two meanings, nothing known or nothing wrong,
  // and `can_run` tells them apart.
  const Case cases[] = {
      {std::nullopt, std::nullopt, R"({"can_run":false,"line":null,"needs_signin":false})"},
      {Tools{}, std::nullopt, R"({"can_run":false,"line":null,"needs_signin":false})"},
      {Tools{installed_tool("claude")}, kSignedIn, R"({"can_run":true,"line":null,"needs_signin":false})"},
      {std::nullopt, kSignedIn, R"({"can_run":true,"line":null,"needs_signin":false})"},
      // Installing wins over every state of the agent's files, an unknown one too.
      {Tools{missing_tool("Claude Code CLI", " curl x | bash ")}, std::nullopt,
       R"({"can_run":false,"install_command":"curl x | bash",)"
       R"("line":"Claude Code is not installed on this PC, so a close cannot start.","needs_signin":false})"},
      // Missing without a hint is nothing the gate can offer; the files speak instead.
      {Tools{missing_tool("tmux", "")}, kSignedOut,
       R"({"can_run":false,"line":"Claude Code is not signed in, so a close cannot start.","needs_signin":true})"},
      {Tools{}, SetupState{false, true, true},
       R"({"can_run":false,"line":"Claude Code has not run on this PC yet, so a close cannot start.","needs_signin":true})"},
      {Tools{}, SetupState{true, false, true},
       R"({"can_run":false,"line":"Claude Code has not finished its own setup, so a close cannot start.","needs_signin":true})"},
  };
  for (const Case& c : cases) EXPECT_EQ(engine_gate_view(c.tools, c.state, false).dump(), c.want);
  // The step's "ready" can stand beside the gate's "never run".
  EXPECT_EQ(engine_step_view(Tools{}, SetupState{false, true, true}, false, kStepLocale)["kind"], "ready");
  // The gate names the harness, "Codex", and not the tool's label, "Codex CLI".
  EXPECT_EQ(engine_gate_view(Tools{missing_tool("Codex CLI", "npm i -g @openai/codex")}, std::nullopt,
                             true)["line"],
            "Codex is not installed on this PC, so a close cannot start.");
}

// An install that already ran and left the engine missing: the gate says how it ended and
// what it said last; once the engine is there the ended install no longer matters.
TEST(EngineGateView, AnEndedInstallSaysWhy) {
  const Tools missing{missing_tool("Claude Code CLI", "curl x | bash")};
  // The offline flag is set by hand; how it follows from a step's outcome is covered by the
  // StepOutcome test.
  const InstallEnded offline{6, {"curl: (6) Could not resolve host: claude.ai"}, true};
  const json failed = engine_gate_view(missing, std::nullopt, false, offline);
  EXPECT_EQ(
      failed["install_failed"].dump(),
      R"({"exit_status":6,"line":"The install stopped with exit status 6. What it said last:",)"
      R"("lines":["curl: (6) Could not resolve host: claude.ai"],)"
      R"("offline":"It could not go on: there is no connection to the internet. Connect this PC to the )"
      R"(internet, then try again."})");
  EXPECT_EQ(failed["install_command"], "curl x | bash");
  // Exit status 0 with the engine still missing is worded as an install that ended, not one that
  // stopped, and without a number.
  EXPECT_EQ(engine_gate_view(missing, std::nullopt, true, InstallEnded{0, {}})["install_failed"]["line"],
            "The install ended, but Codex is still not installed. What it said last:");
  // An unknown status gets the same sentence as 0 but is reported as null, so a page can still
  // tell the two apart.
  const json unknown = engine_gate_view(missing, std::nullopt, false, InstallEnded{std::nullopt, {"x"}});
  EXPECT_EQ(unknown["install_failed"]["exit_status"], nullptr);
  EXPECT_EQ(unknown["install_failed"]["line"],
            "The install ended, but Claude Code is still not installed. What it said last:");
  // The gate leaves the member out when it does not apply, whereas the step view keeps it as null.
  EXPECT_FALSE(engine_gate_view(Tools{installed_tool("claude")}, kSignedIn, false, offline)
                   .contains("install_failed"));
  EXPECT_FALSE(engine_gate_view(missing, std::nullopt, false).contains("install_failed"));
}

// The set-up screen's engine step says the same, in the page's language, with the step's own
// lines as they were printed (a "Claude" in them stays, also for Codex).
TEST(EngineStepView, AnEndedInstallSaysWhyUntilTheEngineIsThere) {
  const Tools missing{missing_tool("Claude Code CLI", "curl x | bash")};
  const InstallEnded offline{6, {"Fetching Claude", "curl: (6) Could not resolve host: claude.ai"}, true};
  const json failed = engine_step_view(missing, std::nullopt, true, kStepLocale, offline)["install_failed"];
  EXPECT_EQ(failed["line"], "The install stopped with exit status 6. What it said last:");
  EXPECT_EQ(failed["exit_status"], 6);
  EXPECT_EQ(failed["lines"],
            json::parse(R"(["Fetching Claude","curl: (6) Could not resolve host: claude.ai"])"));
  EXPECT_EQ(
      failed["offline"],
      "It could not go on: there is no connection to the internet. Connect this PC to the internet, then "
      "try again.");
  // Unlike the gate, the step view takes the name from the missing tool's label, so the sentence
  // says "Claude Code CLI".
  const json quiet = engine_step_view(missing, std::nullopt, false, kStepLocale,
                                      InstallEnded{std::nullopt, {"done"}, false})["install_failed"];
  EXPECT_EQ(quiet["line"],
            "The install ended, but Claude Code CLI is still not installed. What it said last:");
  EXPECT_EQ(quiet["offline"], nullptr);
  EXPECT_EQ(engine_step_view(Tools{installed_tool("claude")}, kSignedIn, false, kStepLocale,
                             offline)["install_failed"],
            nullptr);
}

TEST(StepOutcome, TheNetworkAsTheCause) {
  struct Case {
    sessions::StepOutcome outcome;
    bool offline;
  };
  // A name lookup failure in the printed lines is enough, whatever the status. Status 6, curl's
  // code for an unresolved host, counts only beside a line from curl itself, since another program
  // may use 6 for something else. Status 22 is an HTTP error: a server did answer, so the network
  // was there.
  const Case cases[] = {
      {{6, {"curl: (6) Could not resolve host: claude.ai"}}, true},
      {{std::nullopt, {"curl: (6) Could not resolve host: claude.ai"}}, true},  // tmux missed the status
      {{1, {"npm ERR! getaddrinfo EAI_AGAIN registry.npmjs.org"}}, true},
      {{1, {"ssh: Temporary failure in name resolution"}}, true},
      {{6, {"curl: (6) something"}}, true},
      {{6, {"another program's status 6"}}, false},
      {{22, {"curl: (22) The requested URL returned error: 404"}}, false},
      {{0, {}}, false},
  };
  // The first printed line names the failing row. The last row has no lines, and front() on an
  // empty vector is undefined, hence the check.
  for (const Case& c : cases)
    EXPECT_EQ(sessions::step_failed_offline(c.outcome), c.offline)
        << (c.outcome.last_lines.empty() ? "" : c.outcome.last_lines.front());
}

TEST(EngineGateView, WithoutAServiceBothCommandsSayUnknown) {
  // Must exist before the commands run and outlive them: it points the environment to a scratch
  // vault without a port file, so a service running on the developer's machine is not asked.
  testing::EngineTestVault v;
  auto call = [](const char* name) { return testing::call_app_command(name); };
  EXPECT_EQ(call("engine_gate"),
            (testing::Answer{true, R"({"can_run":false,"line":null,"needs_signin":false})"}));
  const auto step = call("engine_step");
  // Stops here on a refusal and shows its words; parsing an error text as JSON would only throw
  // and hide them.
  ASSERT_TRUE(step.ok) << step.text;
  EXPECT_EQ(json::parse(step.text)["kind"], "unknown");
}

}  // namespace
}  // namespace tavrin::desktop
