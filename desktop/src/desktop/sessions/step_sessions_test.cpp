#include "desktop/sessions/step_sessions.h"

#include <sys/stat.h>

#include <deque>
#include <fstream>

#include <gtest/gtest.h>

#include "desktop/command_test_support.h"
#include "desktop/engine/engine_account.h"
#include "desktop/engine/engine_test_vault.h"

namespace tavrin::desktop::sessions {
namespace {

using testing::Answer;
using testing::EngineTestVault;
using Args = std::vector<std::string>;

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
  const AppStepLines claude{
      [] { return std::optional<std::string>("curl -fsSL https://x/install.sh | bash"); }, false};
  const AppStepLines codex{[] { return std::optional<std::string>(); }, true};
  const std::string path = std::string(kAgentPathPart);
  EXPECT_EQ(app_step_line("quobel-install", claude), "curl -fsSL https://x/install.sh | bash");
  EXPECT_EQ(app_step_line("quobel-install", codex), std::nullopt);
  EXPECT_EQ(app_step_line("quobel-signin", claude), path + "claude auth login");
  EXPECT_EQ(app_step_line("quobel-signin", codex), path + "codex login");
  EXPECT_EQ(app_step_line("quobel-claude-firstrun", claude), path + "claude");
  EXPECT_EQ(app_step_line("quobel-claude-firstrun", codex), path + "codex");
  for (const char* other : {"quobel-x", "qbl-dreamer-weekly-1", "quobel-install ", "Quobel-install"})
    EXPECT_EQ(app_step_line(other, claude), std::nullopt) << other;
}

// A tmux that records what it is asked and answers each capture with the next scripted pane.
struct StandIn {
  std::vector<Args> calls;
  std::vector<std::chrono::milliseconds> pauses;
  std::deque<std::string> panes;  // empty: every further capture shows no prompt
  int captures = 0;
  int prepares = 0;
  int prepare_failures = 0;  // the first this many prepares fail
  std::uint32_t new_session_exit = 0;
  std::uint32_t send_keys_exit = 0;
  bool tmux_missing = false;
  std::filesystem::path folder = "/data/vaults/v/agent-cwd";
  std::optional<std::string> refusal;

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
      if (args[0] == "new-session" && new_session_exit != 0) {
        out.exit_code = new_session_exit;
        out.err = "  duplicate session: quobel-install\n";
      }
      if (args[0] == "send-keys" && args[3] == "-l" && send_keys_exit != 0) {
        out.exit_code = send_keys_exit;
        out.err = "can't find pane";
      }
      return out;
    };
    io.prepare = [this]() -> Result<void> {
      if (++prepares <= prepare_failures) return fail("no daemon port file #" + std::to_string(prepares));
      return {};
    };
    io.pause = [this](std::chrono::milliseconds wait) { pauses.push_back(wait); };
    io.folder = [this](const std::optional<std::string>&) -> Result<std::filesystem::path> {
      if (refusal) return fail(*refusal);
      return folder;
    };
    io.app_line = [](std::string_view name) {
      return app_step_line(
          name, AppStepLines{[] { return std::optional<std::string>("curl -fsSL u | bash"); }, false});
    };
    io.sandbox = [](const std::filesystem::path& folder, const std::vector<std::string>& shell) {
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
  tmux.panes = {"", "\n", "PS /data/vaults/v/agent-cwd> \n\n"};
  ASSERT_TRUE(start_step_session("quobel-install", "curl -fsSL u | bash", "scratch", tmux.io()));
  const std::vector<Args> want = {
      {"kill-session", "-t", "=quobel-install"},
      {"new-session", "-d", "-s", "quobel-install", "-c", "/data/vaults/v/agent-cwd", "--", "sandbox",
       "/data/vaults/v/agent-cwd", "--", "env", "PS1=PS \\w> ", "bash", "--noprofile", "--norc"},
      {"set-option", "-t", "=quobel-install:", "status", "off"},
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
  EXPECT_NE(log.find("[step] quobel-install started in /data/vaults/v/agent-cwd"), std::string::npos) << log;
  EXPECT_EQ(log.find("no prompt"), std::string::npos) << log;
  EXPECT_EQ(log.find("pre-answer"), std::string::npos) << log;
}

TEST(StepSessions, APromptThatNeverComesIsTypedAfterTheLastCapture) {
  EngineTestVault vault;
  StandIn tmux;
  tmux.prepare_failures = 3;
  ASSERT_TRUE(start_step_session("quobel-signin", agent_signin_line(false), "scratch", tmux.io()));
  EXPECT_EQ(tmux.captures, 90);
  EXPECT_EQ(tmux.prepares, 3);
  // 1.5 s before the second and third prepare, then 0.5 s between the 90 captures.
  ASSERT_EQ(tmux.pauses.size(), 2u + 89u);
  EXPECT_EQ(tmux.pauses[0], kPreparePause);
  EXPECT_EQ(tmux.pauses[1], kPreparePause);
  EXPECT_EQ(tmux.pauses.back(), kPromptPause);
  ASSERT_GE(tmux.calls.size(), 2u);
  EXPECT_EQ(tmux.calls[tmux.calls.size() - 2],
            (Args{"send-keys", "-t", "=quobel-signin:", "-l", "--", agent_signin_line(false) + "; exit"}));
  const std::string log = vault.app_log();
  EXPECT_NE(log.find("[step] could not pre-answer Claude's prompts after 3 tries: no daemon port file #3"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[step] quobel-signin: no prompt after 45 s; typing anyway"), std::string::npos) << log;
  EXPECT_NE(log.find("[step] quobel-signin started in"), std::string::npos) << log;

  // The second try that answers ends the tries.
  StandIn later;
  later.prepare_failures = 1;
  later.panes = {"PS /x>"};
  ASSERT_TRUE(start_step_session("quobel-signin", agent_signin_line(false), std::nullopt, later.io()));
  EXPECT_EQ(later.prepares, 2);
  EXPECT_EQ(later.pauses, (std::vector<std::chrono::milliseconds>{kPreparePause}));
}

TEST(StepSessions, RefusedStartsRunNothingAndFailuresStopTheStart) {
  EngineTestVault vault;
  const std::string not_ours = "that command did not come from this app";
  struct Case {
    const char* what;
    std::string name, line;
    std::function<void(StandIn&)> set;
    std::string error;
    std::size_t tmux_calls;
  };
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
       "tmux send-keys: can't find pane", 5},
  };
  for (const Case& c : cases) {
    StandIn tmux;
    if (c.set) c.set(tmux);
    auto started = start_step_session(c.name, c.line, "scratch", tmux.io());
    ASSERT_FALSE(started) << c.what;
    EXPECT_EQ(started.error().to_string(), c.error) << c.what;
    EXPECT_EQ(tmux.calls.size(), c.tmux_calls) << c.what;
    // Only a start that got past its checks asks the service.
    EXPECT_EQ(tmux.prepares, c.tmux_calls == 0 ? 0 : 1) << c.what;
  }
  EXPECT_NE(vault.app_log().find("[step] quobel-install: refused a line that did not come from this app"),
            std::string::npos);
}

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
    EXPECT_EQ(outcome ? std::nullopt : std::optional<std::string>(outcome.error().to_string()), error)
        << posted.value_or("failed");
  }
  auto garbled = session_end_outcome(std::string("ok"));
  ASSERT_FALSE(garbled);
  EXPECT_FALSE(garbled.error().to_string().empty());
}

void make_program(const std::filesystem::path& path, const std::string& body) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << body;
  ::chmod(path.c_str(), 0755);
}

// step_end and step_alive through the command table, with a stand-in tmux whose has-session
// exits with the code in a file.
TEST(StepSessions, EndAndAliveAskTmuxForTheExactSession) {
  EngineTestVault vault;
  testing::RecordingShell shell;
  shell.resources = vault.scratch.root() / "res";
  const auto record = vault.scratch.root() / "tmux-args";
  const auto code = vault.scratch.root() / "has-code";
  make_program(*shell.resources / "tmux", "#!/bin/sh\necho \"$*\" >> '" + record.string() + "'\n" +
                                              "[ \"$1\" = has-session ] && exit \"$(cat '" + code.string() +
                                              "')\"\nexit 1\n");
  std::ofstream(code) << "0";
  EXPECT_EQ(testing::call_app_command(shell, "step_alive", R"({"name":"quobel-install"})"),
            (Answer{true, "true"}));
  std::ofstream(code) << "1";
  EXPECT_EQ(testing::call_app_command(shell, "step_alive", R"({"name":"quobel-install"})"),
            (Answer{true, "false"}));
  // Ending a session that has ended already is no error.
  EXPECT_EQ(testing::call_app_command(shell, "step_end", R"({"name":"quobel-signin"})"),
            (Answer{true, "null"}));
  EXPECT_EQ(testing::call_app_command(shell, "step_end", R"({"name":"a/b"})"),
            (Answer{false, R"(not a session name: "a/b")"}));
  EXPECT_EQ(testing::call_app_command(shell, "session_end", R"({"name":""})"),
            (Answer{false, R"(not a session name: "")"}));
  EXPECT_EQ(
      testing::read_all(record),
      "has-session -t =quobel-install\nhas-session -t =quobel-install\nkill-session -t =quobel-signin\n");
  EXPECT_NE(vault.app_log().find("[step] quobel-signin ended"), std::string::npos);
  // No service: the round cannot be ended, and says why.
  EXPECT_EQ(testing::call_app_command(shell, "session_end", R"({"name":"qbl-dreamer-daily-1"})"),
            (Answer{false, "no daemon port file"}));
}

}  // namespace
}  // namespace tavrin::desktop::sessions
