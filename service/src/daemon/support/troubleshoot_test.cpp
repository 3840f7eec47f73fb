/*
 * Pins the command lines, replies and prompt passages of the troubleshooting helpers, and how long
 * and how often a follow-up approval can be used. The cases supply invented child results, facts
 * and time points, so no engine is run and nothing waits for real time to pass. Prompts are
 * compared by their openings, endings and chosen passages, so rewording one of those needs the
 * test changed with it, while text between them can move freely.
 */
#include "daemon/support/troubleshoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "daemon/support/follow_up_approvals.h"
#include "workers/dreamer/run_briefs.h"

using ::testing::HasSubstr;

namespace tavrin::daemon::support {
namespace {

using nlohmann::json;

// The line break, the quotes and the $(...) must come out unchanged in one final element.
// Splitting, quoting or joining the prompt for a shell would break the equality. The program path
// is passed through as given and is not looked up.
TEST(Troubleshoot, TheSummaryRunsEachEngineReadOnlyWithThePromptAsOneArgument) {
  const std::string prompt = "line one\nline \"two\" $(rm -rf /)";
  EXPECT_EQ(summary_argv(engine_names_for(false), "/opt/claude", prompt),
            (std::vector<std::string>{"/opt/claude", "--print", "--permission-mode", "plan", prompt}));
  EXPECT_EQ(summary_argv(engine_names_for(true), "/opt/codex", prompt),
            (std::vector<std::string>{"/opt/codex", "exec", "--skip-git-repo-check", "-s", "read-only", "-c",
                                      "windows.sandbox=\"unelevated\"", prompt}));
  EXPECT_EQ(engine_names_for(false).display, "Claude Code");
  EXPECT_EQ(engine_names_for(true).display, "Codex");
  EXPECT_TRUE(summary_folder(engine_names_for(false)).empty());
}

// Covers both layers of error and what a finished child can leave behind. Whole JSON values are
// compared, so an extra or missing member fails as well; took_ms, for one, belongs to successes
// only.
TEST(Troubleshoot, EveryEndOfTheSummaryRunHasItsReply) {
  auto exited = [](int code, std::string out, std::string err) {
    platform::ChildResult child;
    child.exit_code = code;
    child.out = std::move(out);
    child.err = std::move(err);
    return Result<Result<platform::ChildResult>>(std::in_place, std::move(child));
  };
  // A run stopped at the time limit carries a signal too. It must be answered as "timeout" and not
  // as "failed", so the flag has to win over the way the child ended.
  platform::ChildResult hung;
  hung.signal = 9;
  hung.timed_out = true;
  struct Case {
    std::string display;
    Result<Result<platform::ChildResult>> ran;
    json reply;
  };
  auto refusal = [](const char* reason, const char* error) {
    return json{{"error", error}, {"ok", false}, {"reason", reason}};
  };
  // A bare fail is the outer error, a lost task; std::in_place puts it in the inner layer, a
  // program that did not start. A failing exit ignores "partial" on stdout and uses trimmed
  // stderr, or a stock sentence when that is empty. The byte FF becomes U+FFFD, as JSON text must
  // be UTF-8. Emptiness is judged after the marks are stripped but without a second trim: "**"
  // leaves nothing and is refused, while "**\n##\n" leaves one line break and passes as a summary.
  const Case cases[] = {
      {"Claude Code", fail("blocking task was cancelled"), refusal("failed", "blocking task was cancelled")},
      {"Claude Code",
       Result<Result<platform::ChildResult>>(std::in_place, fail("No such file or directory (os error 2)")),
       refusal("failed", "No such file or directory (os error 2)")},
      {"Codex", Result<Result<platform::ChildResult>>(std::in_place, hung),
       refusal("timeout", "Codex did not answer within 90 seconds.")},
      {"Claude Code", exited(3, "partial", "  \nnot signed in\n "), refusal("failed", "not signed in")},
      {"Claude Code", exited(1, "", ""), refusal("failed", "Claude Code exited with an error.")},
      {"Codex", exited(1, "", "\xFF"), refusal("failed", "\uFFFD")},
      {"Codex", exited(0, " \n\t", ""), refusal("empty", "Codex returned nothing.")},
      {"Claude Code", exited(0, "**", ""), refusal("empty", "Claude Code returned nothing.")},
      {"Claude Code", exited(0, "**\n##\n", ""), json{{"ok", true}, {"summary", "\n"}, {"took_ms", 42}}},
      {"Claude Code", exited(0, "\n# The **sync** failed\r\n* twice `today`\r\n\n", "noise"),
       json{{"ok", true}, {"summary", "The sync failed\n\u2022 twice today"}, {"took_ms", 42}}},
  };
  // The expected reply is printed on failure because the loop would not otherwise show which case
  // broke.
  for (const auto& c : cases) EXPECT_EQ(summary_outcome(c.display, c.ran, 42), c.reply) << c.reply.dump();
}

TEST(Troubleshoot, TheFollowUpPromptNamesTheReportScreenAndDescription) {
  const std::string prompt =
      follow_up_diagnosis_prompt("Quobel", "the map screen", "The map stays blank.", "r1");
  EXPECT_TRUE(
      prompt.starts_with("You are a **follow-up diagnosis session** for Quobel, started by the person "
                         "themselves. A moment ago they sent a problem report from the map screen, and "));
  EXPECT_THAT(prompt, HasSubstr("asking that Claude Code on this machine"));
  EXPECT_THAT(
      prompt,
      HasSubstr("## What the person wrote\nThe map stays blank.\n\n## Your job\n1. Investigate READ-ONLY"));
  // The id has to appear here in the report's first line and again below as follows_report. The
  // three leading spaces keep the line inside its numbered step.
  EXPECT_THAT(
      prompt,
      HasSubstr("beginning with this exact line:\n   Follow-up to report r1 (Claude Code, on the reporter's "
                "machine):\n"));
  EXPECT_THAT(
      prompt,
      HasSubstr("`follows_report` = \"r1\", `asked_by` = \"report-follow-up\", `user_approved` = true."));
  // The shared section is fetched from its own function, so its wording can change without
  // touching this test, but its place between "then stop." and the next heading cannot.
  EXPECT_THAT(prompt, HasSubstr("then stop.\n\n" + workers::app_tools_brief_section() +
                                "\n\n## What the description must NOT include\n"));
  EXPECT_TRUE(prompt.ends_with("never the data. Internal component names are fine."))
      << prompt.substr(prompt.size() - 60);
}

TEST(Troubleshoot, TheLaunchPromptCarriesTheMomentTheLogsAndTheReportPlace) {
  LaunchPromptFacts facts;
  facts.now = "2026-03-01T09:30:00.500+00:00";
  facts.stamp = "20260301-093000";
  facts.app = "Quobel";
  facts.note = std::string(kNoLaunchNote);
  facts.app_log = "app one\napp two";
  // The notice of a missing log takes the log's place inside the fence, so the prompt keeps its
  // layout either way.
  facts.daemon_log = "(NO LOG FILE at /x/daemon.log ...)";
  // The snapshot ends in its own line break and the template adds two more, which is why three
  // stand before "## Your job" below.
  facts.stats = "### By type\n- photo: 3\n";
  facts.vault = "/home/ana/Vault";
  const std::string prompt = troubleshoot_launch_prompt(facts);
  EXPECT_TRUE(
      prompt.starts_with("It is 2026-03-01T09:30:00.500+00:00.\n\nYou are launched as a **troubleshoot "
                         "session** for Quobel. "));
  EXPECT_THAT(
      prompt,
      HasSubstr(
          "## User's note\n(user did not write a specific problem description)\n\n"
          "## Most recent Quobel app log (last ~200 lines)\n```\napp one\napp two\n```\n\n"
          "## Most recent daemon log (last ~200 lines)\n```\n(NO LOG FILE at /x/daemon.log ...)\n```\n\n"
          "## Registry index snapshot\n### By type\n- photo: 3\n\n\n## Your job\n1. Read "
          "`/home/ana/Vault/CLAUDE.md` if it exists"));
  EXPECT_THAT(prompt,
              HasSubstr("(query_assets, get_stats, read_app_logs, get_config, update_config, etc.).\n\n" +
                        workers::app_tools_brief_section() + "\n4. If the fix is not safe or obvious"));
  // The report's place is built from the vault and the stamp, not from the longer time text in the
  // opening line.
  EXPECT_THAT(prompt, HasSubstr("`/home/ana/Vault/troubleshoot-20260301-093000.md`"));
  EXPECT_TRUE(prompt.ends_with("\n\nBe terse. The user is sitting there watching.\n"));
}

TEST(Troubleshoot, TheSummaryPromptFencesBothLogsAndEndsWithoutALineBreak) {
  const std::string prompt = troubleshoot_summary_prompt("Quobel", "It froze.", "a", "d");
  EXPECT_TRUE(prompt.starts_with(
      "You are diagnosing a fault in Quobel from its own logs, so that a person does not "
      "have to send us the logs themselves.\n\n## What the person said went wrong\n"
      "It froze.\n\n## App log (last ~200 lines)\n```\na\n```\n\n"
      "## Daemon log (last ~200 lines)\n```\nd\n```\n\n## What to write\nAt most 200 words"));
  EXPECT_THAT(prompt,
              HasSubstr("\n\n## What you must NOT include\n**This text is going to be sent to the makers"));
  EXPECT_TRUE(prompt.ends_with("a customer's own words and figures are not."));
}

// The time is handed to each call, so half an hour passes without waiting.
TEST(FollowUpApprovals, AGrantCoversTwoSubmissionsForHalfAnHour) {
  using namespace std::chrono_literals;
  FollowUpApprovals approvals;
  const auto t0 = FollowUpApprovals::Clock::time_point{} + 1h;
  EXPECT_FALSE(approvals.take("r1", t0));
  approvals.grant("r1", t0);
  EXPECT_FALSE(approvals.take("r2", t0));
  EXPECT_TRUE(approvals.take("r1", t0 + 1min));
  EXPECT_TRUE(approvals.take("r1", t0 + 29min));
  // Minute 29 is still inside the half hour; this third take fails because both uses are gone.
  EXPECT_FALSE(approvals.take("r1", t0 + 29min));

  approvals.grant("r1", t0);
  // The limit itself is outside: a grant lasts up to, but not including, its thirtieth minute.
  EXPECT_FALSE(approvals.take("r1", t0 + 30min));  // lapsed, and forgotten
  approvals.grant("r1", t0 + 31min);
  EXPECT_TRUE(approvals.take("r1", t0 + 40min));
  // Bound to the follow-up's session: another round's call takes nothing, its own and a call
  // through no door do.
  approvals.grant("r2", t0 + 31min, "qbl-report-follow-up-v1-1");
  // A refused call uses up nothing, as the two successful takes after it show.
  EXPECT_FALSE(approvals.take("r2", t0 + 32min, "qbl-dreamer-weekly-v1-1"));
  EXPECT_TRUE(approvals.take("r2", t0 + 32min, "qbl-report-follow-up-v1-1"));
  EXPECT_TRUE(approvals.take("r2", t0 + 33min));
  EXPECT_FALSE(approvals.take("r2", t0 + 34min, "qbl-report-follow-up-v1-1"));
  // One use of the grant from minute 31 is still left here. The new grant replaces it and does not
  // add to it, so two takes succeed and not three.
  approvals.grant("r1", t0 + 41min);  // a new follow-up of the report starts afresh
  EXPECT_TRUE(approvals.take("r1", t0 + 42min));
  EXPECT_TRUE(approvals.take("r1", t0 + 43min));
  EXPECT_FALSE(approvals.take("r1", t0 + 44min));
}

}  // namespace
}  // namespace tavrin::daemon::support
