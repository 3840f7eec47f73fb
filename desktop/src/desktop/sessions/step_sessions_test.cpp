/*
 * Checks how step sessions are started, polled and ended against a scripted tmux instead of a real
 * one. The start tests give start_step_session a StepIo built by StandIn, whose lambdas note each
 * tmux call, pause and prepare in the StandIn, so a test compares the recorded run once the call
 * has returned. The end and alive test goes through the command table instead, with a shell script
 * named tmux in the resources folder and a file that tells it what state the pane is in.
 * EngineTestVault supplies the log whose lines are matched. The remaining tests are tables of
 * inputs and expected results.
 */
#include "desktop/sessions/step_sessions.h"

#include <sys/stat.h>

#include <deque>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/command_test_support.h"
#include "desktop/engine/engine_account.h"
#include "desktop/engine/engine_test_vault.h"
#include "desktop/sessions/step_outcome.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::desktop::sessions {
namespace {

using testing::Answer;
using testing::EngineTestVault;
using Args = std::vector<std::string>;

// In these cases a capture counts when its last non-blank line, cut of trailing blanks, starts
// with `PS ` and ends in `>`. So `PS /x>\nInstalling...\n` fails although a prompt stands above,
// `PS /x> curl ...; exit` fails because something is typed after the prompt, and `/x>` fails for
// want of the `PS `. Bytes that are not UTF-8 on an earlier line do no harm.
TEST(StepSessions, ThePromptIsTheLastLineThatIsNotBlank) {
  const std::pair<const char*, bool> cases[] = {
      {"PS /home/x/agent-cwd> ", true},
      {"PS /x>", true},
      {"welcome\nPS /x>\n\n\n", true},
      {"PS /x> \n   \n\t\n", true},
      {"PS /x>\r\n", true},
      {"\xff\xfe garbage\nPS /x> ", true},
      {"/x>", false},
      {"user@host:/x> ", false},
      {"PS /x> curl -fsSL x | bash; exit\n", false},
      {"PS /x>\nInstalling...\n", false},
      {"PS /x", false},
      {"", false},
      {"\n\n  \n", false},
  };
  for (const auto& [capture, shown] : cases) EXPECT_EQ(capture_shows_prompt(capture), shown) << capture;
}

TEST(StepSessions, OnlyTheLinesThisAppBuildsAreItsOwn) {
  // The function gives the install line and the flag chooses codex over claude for the other two
  // steps.
  const AppStepLines claude{
      [] { return std::optional<std::string>("curl -fsSL https://x/install.sh | bash"); }, false};
  // An install function with nothing to give leaves `quobel-install` without a line, while the
  // sign-in and first-run lines still follow from the flag.
  const AppStepLines codex{[] { return std::optional<std::string>(); }, true};
  const std::string path = std::string(kAgentPathPart);
  EXPECT_EQ(app_step_line("quobel-install", claude), "curl -fsSL https://x/install.sh | bash");
  EXPECT_EQ(app_step_line("quobel-install", codex), std::nullopt);
  EXPECT_EQ(app_step_line("quobel-signin", claude), path + "claude auth login");
  EXPECT_EQ(app_step_line("quobel-signin", codex), path + "codex login");
  EXPECT_EQ(app_step_line("quobel-claude-firstrun", claude), path + "claude");
  EXPECT_EQ(app_step_line("quobel-claude-firstrun", codex), path + "codex");
  // Names are compared whole and with their case: one trailing blank or a capital Q is enough to
  // get no line.
  for (const char* other : {"quobel-x", "qbl-dreamer-weekly-1", "quobel-install ", "Quobel-install"})
    EXPECT_EQ(app_step_line(other, claude), std::nullopt) << other;
}

// A tmux that records what it is asked and answers each capture with the next scripted pane.
struct StandIn {
  // Holds the calls that fail as well, since a call is noted before its result is decided.
  std::vector<Args> calls;
  // Pauses are noted and not slept, so a wait of 45 s costs the test no time.
  std::vector<std::chrono::milliseconds> pauses;
  std::deque<std::string> panes;  // empty: every further capture shows no prompt
  int captures = 0;
  int prepares = 0;
  int prepare_failures = 0;  // the first this many prepares fail
  // A non-zero exit is still a Result with a value, its reason in `err`; `tmux_missing` is the
  // other kind of failure, where no output comes back at all.
  std::uint32_t new_session_exit = 0;
  std::uint32_t send_keys_exit = 0;
  bool tmux_missing = false;
  std::filesystem::path folder = "/data/vaults/v/agent-cwd";
  // When set, the folder lookup fails with this text, which the start is expected to pass on
  // unchanged.
  std::optional<std::string> refusal;

  // The lambdas hold `this`, so the StandIn must stay in place and outlive the StepIo made from
  // it.
  StepIo io() {
    StepIo io;
    io.tmux = [this](const Args& args) -> Result<TmuxOutput> {
      calls.push_back(args);
      if (tmux_missing) return fail(std::string("tmux is missing."));
      TmuxOutput out;
      if (args[0] == "capture-pane") {
        ++captures;
        if (!panes.empty()) {
          out.out = panes.front();
          panes.pop_front();
        }
      }
      // The blanks around this message are deliberate input: the expected error is `tmux
      // new-session: duplicate session: quobel-install`, with them trimmed.
      if (args[0] == "new-session" && new_session_exit != 0) {
        out.exit_code = new_session_exit;
        out.err = "  duplicate session: quobel-install\n";
      }
      // Picks the call that types the line and not the one that presses Enter, whose args[3] is
      // `Enter`. The name is tested first because a call such as kill-session has only three
      // arguments, and args[3] would lie past its end.
      if (args[0] == "send-keys" && args[3] == "-l" && send_keys_exit != 0) {
        out.exit_code = send_keys_exit;
        out.err = "can't find pane";
      }
      return out;
    };
    io.prepare = [this]() -> Result<void> {
      // The count rises before it is compared: with prepare_failures = 1 the first call fails as
      // `#1` and the second succeeds. The number in the text shows which try a log line quotes.
      if (++prepares <= prepare_failures) return fail("no daemon port file #" + std::to_string(prepares));
      return {};
    };
    io.pause = [this](std::chrono::milliseconds wait) { pauses.push_back(wait); };
    io.folder = [this](const std::optional<std::string>&) -> Result<std::filesystem::path> {
      if (refusal) return fail(*refusal);
      return folder;
    };
    // Uses the real app_step_line, so a start is checked against the same rule the app applies,
    // with `curl -fsSL u | bash` as the one accepted install line.
    io.app_line = [](std::string_view name) {
      return app_step_line(
          name, AppStepLines{[] { return std::optional<std::string>("curl -fsSL u | bash"); }, false});
    };
    // Puts `sandbox <folder> --` before the shell's arguments, so the recorded new-session call
    // shows both the folder and the shell command that were passed in.
    io.sandbox = [](std::string_view, const std::filesystem::path& folder,
                    const std::vector<std::string>& shell) {
      std::vector<std::string> command = {"sandbox", folder.string(), "--"};
      command.insert(command.end(), shell.begin(), shell.end());
      return Result<std::vector<std::string>>(std::move(command));
    };
    return io;
  }
};

TEST(StepSessions, StartRunsTheShellWaitsForItsPromptAndTypesTheLine) {
  EngineTestVault vault;
  StandIn tmux;
  // Neither an empty capture nor a blank one shows a prompt; the third does. That makes three
  // captures with a pause after the first two.
  tmux.panes = {"", "\n", "PS /data/vaults/v/agent-cwd> \n\n"};
  ASSERT_TRUE(start_step_session("quobel-install", "curl -fsSL u | bash", "scratch", tmux.io()));
  // The order matters. A session left under this name is killed first, as tmux refuses to create a
  // duplicate. The `=` makes tmux match the name exactly and not by prefix. The line is typed with
  // `-l` so that no word in it is read as a key name, and Enter needs a call of its own because
  // under `-l` it would be typed as letters. The added `; exit` ends the shell once the line is
  // done.
  const std::vector<Args> want = {
      {"kill-session", "-t", "=quobel-install"},
      {"new-session", "-d", "-s", "quobel-install", "-c", "/data/vaults/v/agent-cwd", "--", "sandbox",
       "/data/vaults/v/agent-cwd", "--", "env", "PS1=PS \\w> ", "bash", "--noprofile", "--norc", "-o",
       "pipefail"},
      {"set-option", "-t", "=quobel-install:", "status", "off"},
      // The install's window outlives its shell, so how it ended can be read.
      {"set-option", "-t", "=quobel-install:", "remain-on-exit", "on"},
      {"capture-pane", "-p", "-J", "-t", "=quobel-install:"},
      {"capture-pane", "-p", "-J", "-t", "=quobel-install:"},
      {"capture-pane", "-p", "-J", "-t", "=quobel-install:"},
      {"send-keys", "-t", "=quobel-install:", "-l", "--", "curl -fsSL u | bash; exit"},
      {"send-keys", "-t", "=quobel-install:", "Enter"},
  };
  EXPECT_EQ(tmux.calls, want);
  EXPECT_EQ(tmux.prepares, 1);
  EXPECT_EQ(tmux.pauses, (std::vector<std::chrono::milliseconds>{kPromptPause, kPromptPause}));
  const std::string log = vault.app_log();
  EXPECT_THAT(log, HasSubstr("[step] quobel-install started in /data/vaults/v/agent-cwd")) << log;
  EXPECT_THAT(log, Not(HasSubstr("no prompt"))) << log;
  EXPECT_THAT(log, Not(HasSubstr("pre-answer"))) << log;
}

// Neither failed prepares nor a missing prompt stop a start: both are logged and the line is typed
// all the same.
TEST(StepSessions, APromptThatNeverComesIsTypedAfterTheLastCapture) {
  EngineTestVault vault;
  StandIn tmux;
  // All three tries fail, and the log is expected to quote the last one, `#3`.
  tmux.prepare_failures = 3;
  ASSERT_TRUE(start_step_session("quobel-signin", agent_signin_line(false), "scratch", tmux.io()));
  EXPECT_EQ(tmux.captures, 90);
  EXPECT_EQ(tmux.prepares, 3);
  // 1.5 s before the second and third prepare, then 0.5 s between the 90 captures.
  ASSERT_EQ(tmux.pauses.size(), 2u + 89u);
  EXPECT_EQ(tmux.pauses[0], kPreparePause);
  EXPECT_EQ(tmux.pauses[1], kPreparePause);
  EXPECT_EQ(tmux.pauses.back(), kPromptPause);
  // Without this check, size() - 2 on a shorter list would wrap round and index far outside it.
  ASSERT_GE(tmux.calls.size(), 2u);
  // The last call presses Enter, so the typed line is the one before it.
  EXPECT_EQ(tmux.calls[tmux.calls.size() - 2],
            (Args{"send-keys", "-t", "=quobel-signin:", "-l", "--", agent_signin_line(false) + "; exit"}));
  const std::string log = vault.app_log();
  EXPECT_THAT(log,
              HasSubstr("[step] could not pre-answer Claude's prompts after 3 tries: no daemon port file #3"))
      << log;
  EXPECT_THAT(log, HasSubstr("[step] quobel-signin: no prompt after 45 s; typing anyway")) << log;
  EXPECT_THAT(log, HasSubstr("[step] quobel-signin started in")) << log;

  // The second try that answers ends the tries.
  StandIn later;
  // The first prepare fails and the second answers, which costs one prepare pause; the prompt is
  // there at the first capture, so no prompt pause follows.
  later.prepare_failures = 1;
  later.panes = {"PS /x>"};
  ASSERT_TRUE(start_step_session("quobel-signin", agent_signin_line(false), std::nullopt, later.io()));
  EXPECT_EQ(later.prepares, 2);
  EXPECT_EQ(later.pauses, (std::vector<std::chrono::milliseconds>{kPreparePause}));
}

TEST(StepSessions, RefusedStartsRunNothingAndFailuresStopTheStart) {
  EngineTestVault vault;
  const std::string not_ours = "that command did not come from this app";
  // `set` may be empty, in which case the StandIn keeps its defaults. A `tmux_calls` of 0 marks a
  // start refused before tmux was touched.
  struct Case {
    const char* what;
    std::string name, line;
    std::function<void(StandIn&)> set;
    std::string error;
    std::size_t tmux_calls;
  };
  // The counts show where each start stops. With tmux missing, the failed kill-session is passed
  // over and the failed new-session ends it: 2. When typing fails, kill-session, new-session, two
  // set-option calls and one capture come first, so the send-keys is the sixth. The first row also
  // shows that the name is judged before the line, since `x` is no line of the app either.
  const Case cases[] = {
      {"bad name", "two words", "x", {}, R"(not a session name: "two words")", 0},
      {"not a step", "quobel-x", "curl -fsSL u | bash", {}, not_ours, 0},
      {"forged line", "quobel-install", "curl -fsSL u | bash; rm -rf ~", {}, not_ours, 0},
      {"line of another step", "quobel-install", agent_signin_line(false), {}, not_ours, 0},
      {"a trailing blank", "quobel-signin", agent_signin_line(false) + " ", {}, not_ours, 0},
      {"folder refused", "quobel-install", "curl -fsSL u | bash",
       [](StandIn& s) { s.refusal = "The vault folder is not there yet: /v."; },
       "The vault folder is not there yet: /v.", 0},
      {"tmux missing", "quobel-install", "curl -fsSL u | bash", [](StandIn& s) { s.tmux_missing = true; },
       "tmux is missing.", 2},
      {"new-session fails", "quobel-install", "curl -fsSL u | bash",
       [](StandIn& s) { s.new_session_exit = 1; }, "tmux new-session: duplicate session: quobel-install", 2},
      {"typing fails", "quobel-install", "curl -fsSL u | bash",
       [](StandIn& s) {
         s.panes = {"PS /x>"};
         s.send_keys_exit = 1;
       },
       "tmux send-keys: can't find pane", 6},
  };
  for (const Case& c : cases) {
    StandIn tmux;
    if (c.set) c.set(tmux);
    auto started = start_step_session(c.name, c.line, "scratch", tmux.io());
    // This has to stop the test on a start that succeeded, because the next check reads its error.
    ASSERT_FALSE(started) << c.what;
    EXPECT_EQ(started.error().to_string(), c.error) << c.what;
    EXPECT_EQ(tmux.calls.size(), c.tmux_calls) << c.what;
    // Only a start that got past its checks asks the service.
    EXPECT_EQ(tmux.prepares, c.tmux_calls == 0 ? 0 : 1) << c.what;
  }
  EXPECT_THAT(vault.app_log(),
              HasSubstr("[step] quobel-install: refused a line that did not come from this app"));
}

// Only the boolean true under `ok` is success. A failed post keeps its own reason. For a refusal
// the service's `error` is used when it is a string, even an empty one; otherwise, as for
// `"error":7` or a reply that is an array, the reason is `the daemon refused`.
TEST(StepSessions, WhatTheServiceSaysToEndingARound) {
  using Posted = Result<std::string>;
  const std::pair<Posted, std::optional<std::string>> cases[] = {
      {R"({"ok":true})", std::nullopt},
      {fail(std::string("no daemon port file")), "no daemon port file"},
      {R"({"ok":false})", "the daemon refused"},
      {R"({"ok":false,"error":"no session qbl-x"})", "no session qbl-x"},
      {R"({"ok":false,"error":""})", ""},
      {R"({"ok":"true","error":7})", "the daemon refused"},
      {R"([true])", "the daemon refused"},
  };
  for (const auto& [posted, error] : cases) {
    auto outcome = session_end_outcome(posted);
    // Success becomes nullopt, so one comparison covers both outcomes.
    EXPECT_EQ(outcome ? std::nullopt : std::optional<std::string>(outcome.error().to_string()), error)
        << posted.value_or("failed");
  }
  // Text that is not JSON must fail with some reason; its wording is left open.
  auto garbled = session_end_outcome(std::string("ok"));
  ASSERT_FALSE(garbled);
  EXPECT_FALSE(garbled.error().to_string().empty());
}

// The temporary stream closes at the end of its statement, so the script is complete before it is
// made executable. A program still open for writing could not be run.
void make_program(const std::filesystem::path& path, const std::string& body) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << body;
  ::chmod(path.c_str(), 0755);
}

// step_end and step_alive through the command table, with a stand-in tmux whose pane is live,
// ended (its window kept) or gone as a file says.
TEST(StepSessions, EndAndAliveAskTmuxForTheExactSession) {
  EngineTestVault vault;
  testing::RecordingShell shell;
  shell.resources = vault.scratch.path() / "res";
  const auto record = vault.scratch.path() / "tmux-args";
  const auto pane = vault.scratch.path() / "pane";
  // The pane file's word selects the list-panes answer: `0 ` for live, `1 ` for an ended pane
  // without a status, `1 6` for one that ended with 6, and exit 1 for gone. There is no branch for
  // kill-session, so it falls through to exit 1, and the commands below must succeed in spite of
  // that.
  make_program(
      *shell.resources / "tmux",
      // Every run names no configuration file: what is left is recorded.
      "#!/bin/sh\nif [ \"$1 $2\" = '-f /dev/null' ]; then shift 2; else echo 'reads a conf'; fi >> '" +
          record.string() + "'\necho \"$*\" >> '" + record.string() + "'\n" + "state=$(cat '" +
          pane.string() +
          "')\n"
          "case \"$1\" in\n"
          "  list-panes) [ \"$state\" = gone ] && exit 1\n"
          "    [ \"$state\" = live ] && echo '0 '\n"
          "    [ \"$state\" = closing ] && echo '1 '\n"
          "    [ \"$state\" = dead ] && echo '1 6'; exit 0 ;;\n"
          "  capture-pane) printf 'PS /x> curl -fsSL u | bash; exit\\n"
          "curl: (6) Could not resolve host: claude.ai\\nexit\\n\\n"
          "Pane is dead (status 6, Sat Dec 19 20:00:00 2026)\\n\\n'; exit 0 ;;\n"
          "esac\nexit 1\n");
  // Truncates the pane file and closes it before the command runs, so the script reads exactly
  // this state.
  const auto alive = [&](std::string_view state) {
    std::ofstream(pane) << state;
    return testing::call_app_command(shell, "step_alive", R"({"name":"quobel-install"})");
  };
  // Outcomes are looked up by name alone and not through the vault or shell, so one left by an
  // earlier test is dropped first.
  forget_step_outcome("quobel-install");
  EXPECT_EQ(alive("live"), (Answer{true, "true"}));
  EXPECT_EQ(step_outcome("quobel-install"), std::nullopt);
  // Its shell exited: how it ended is kept for the gate, and the session goes. tmux may not
  // have learnt the status; the lines are kept all the same.
  const std::vector<std::string> said = {"PS /x> curl -fsSL u | bash; exit",
                                         "curl: (6) Could not resolve host: claude.ai"};
  EXPECT_EQ(alive("closing"), (Answer{true, "false"}));
  EXPECT_EQ(step_outcome("quobel-install"), (StepOutcome{std::nullopt, said}));
  EXPECT_EQ(alive("dead"), (Answer{true, "false"}));
  // The same session name now holds the later outcome, this time with the status from `1 6`.
  EXPECT_EQ(step_outcome("quobel-install"), (StepOutcome{6, said}));
  EXPECT_EQ(alive("gone"), (Answer{true, "false"}));
  EXPECT_EQ(testing::call_app_command(shell, "step_alive", R"({"name":"a b"})"),
            (Answer{false, R"(not a session name: "a b")"}));
  // Ending a session that has ended already is no error.
  EXPECT_EQ(testing::call_app_command(shell, "step_end", R"({"name":"quobel-signin"})"),
            (Answer{true, "null"}));
  EXPECT_EQ(testing::call_app_command(shell, "step_end", R"({"name":"a/b"})"),
            (Answer{false, R"(not a session name: "a/b")"}));
  EXPECT_EQ(testing::call_app_command(shell, "session_end", R"({"name":""})"),
            (Answer{false, R"(not a session name: "")"}));
  const std::string list = "list-panes -t =quobel-install: -F #{pane_dead} #{pane_dead_status}\n";
  const std::string ended =
      "capture-pane -p -J -S -200 -t =quobel-install:\nkill-session -t =quobel-install\n";
  // Read in order: live asks only for the list; closing and dead ask for it, then capture and
  // kill; gone asks for the list alone; then comes the kill from step_end. The refused names left
  // no entry, so they were turned away before tmux ran. A run without `-f /dev/null` would have
  // added a `reads a conf` line.
  EXPECT_EQ(testing::read_all(record),
            list + list + ended + list + ended + list + "kill-session -t =quobel-signin\n");
  const std::string log = vault.app_log();
  for (const char* line :
       {"[step] quobel-install ended (tmux did not learn its exit status): curl: (6) Could not resolve host: "
        "claude.ai",
        "[step] quobel-install ended with exit status 6: curl: (6) Could not resolve host: claude.ai"})
    EXPECT_THAT(log, HasSubstr(line)) << log;
  EXPECT_THAT(log, HasSubstr("[step] quobel-signin ended"));
  // No service: the round cannot be ended, and says why.
  EXPECT_EQ(testing::call_app_command(shell, "session_end", R"({"name":"qbl-dreamer-daily-1"})"),
            (Answer{false, "no daemon port file"}));
}

// The 3 passed below is the most lines kept, taken from the end: of four lines `one` is dropped.
// In the second case the blank lines and tmux's `Pane is dead` line go first, which makes `exit`
// the last line, so it goes too and `a`, `b` remain. A byte that is not UTF-8 becomes U+FFFD.
TEST(StepOutcome, TheLastLinesOfAPane) {
  const std::pair<std::string_view, std::vector<std::string>> cases[] = {
      {"", {}},
      {"a\n\n  \nb  \nexit\nPane is dead (status 1)\n\n", {"a", "b"}},
      {"exit\nb\n", {"exit", "b"}},  // only the last line can be the shell's farewell
      {"one\ntwo\nthree\nfour", {"two", "three", "four"}},
      {"caf\xC3\xA9 \xFF\n", {"caf\u00E9 \uFFFD"}},
  };
  for (const auto& [capture, lines] : cases) EXPECT_EQ(last_pane_lines(capture, 3), lines) << capture;
}

}  // namespace
}  // namespace tavrin::desktop::sessions
