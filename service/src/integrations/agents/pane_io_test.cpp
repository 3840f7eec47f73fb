#include "integrations/agents/pane_io.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/log_capture.h"
#include "integrations/agents/agent_session_test_fixture.h"
#include "integrations/agents/session_names.h"
#include "integrations/agents/tmux_program.h"

using ::testing::HasSubstr;

namespace tavrin::integrations::agents {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(PaneText, ProbesAndCounts) {
  // The cut comes before the trim: the two leading spaces count towards the 24 characters, which
  // end after "the", and trimming leaves 22. Trimming first would have kept " b" as well.
  EXPECT_EQ(typed_text_probe("  Which bank was it, the blue one or the red one?\nmore"),
            "Which bank was it, the");
  // Just the first line counts, so a text that opens with a newline has an empty probe even though
  // more follows.
  EXPECT_EQ(typed_text_probe("\nsecond"), "");
  EXPECT_EQ(typed_text_probe("short\r\nx"), "short");
  // Characters are counted, not bytes: three words of seven letters with their spaces make 24, and
  // the last space is trimmed. A cut at 24 bytes would end after the second word, since four
  // letters of each word take two bytes.
  EXPECT_EQ(typed_text_probe("ünïcödé ünïcödé ünïcödé ünïcödé"), "ünïcödé ünïcödé ünïcödé");
  // Matches at 0 and 2; counting overlaps would give 3.
  EXPECT_EQ(count_occurrences("aaaa", "aa"), 2u);
  EXPECT_EQ(count_occurrences("abc", ""), 0u);
}

// In the second case HOME is equal and yields nothing, QB_ONLY_FIRST is unset, and XDG_DATA_HOME
// differs and is set again. "-GONE" is how tmux lists a removed variable, so there is nothing to
// unset. QB_NEW splits at its first "=", keeping "a=b" and the newline in its value. The "-u"
// options must precede the pairs, because env stops reading options at its first operand.
TEST(PaneText, TheSessionGetsThisServicesEnvironmentWhole) {
  using Args = std::vector<std::string>;
  const Args shell = {"/usr/bin/bwrap", "--", "/bin/bash"};
  struct Case {
    std::string what;
    Args server;
    Args own;
    Args want;
  } cases[] = {
      {"the same", {"HOME=/home/ana", "TERM=xterm"}, {"HOME=/home/ana"}, shell},
      {"another service's",
       {"HOME=/home/ana", "QB_ONLY_FIRST=1", "XDG_DATA_HOME=/first", "TMUX=/tmp/s,1,0", "TERM=xterm",
        "-GONE"},
       {"HOME=/home/ana", "XDG_DATA_HOME=/second", "QB_NEW=a=b\nc", "TERM=screen", "TMUX_PANE=%1"},
       {"/usr/bin/env", "-u", "QB_ONLY_FIRST", "QB_NEW=a=b\nc", "XDG_DATA_HOME=/second", "/usr/bin/bwrap",
        "--", "/bin/bash"}},
      // Names no shell variable has cannot be passed as pairs, nor taken for env's options.
      {"odd names", {"-u=x", "1A=b"}, {"BASH_FUNC_f%%=() { :; }", "=x", "-i=1"}, shell},
      {"no server environment", {}, {"A=1"}, {"/usr/bin/env", "A=1", "/usr/bin/bwrap", "--", "/bin/bash"}},
  };
  for (const Case& c : cases) EXPECT_EQ(own_environment_command(c.server, c.own, shell), c.want) << c.what;
}

// Real tmux on a private server, the stand-in agent linked as "claude".
class PaneSessionTest : public tavrin::testing::AgentSessionTest {
 protected:
  PaneSessionTest() : AgentSessionTest("pane-io") {}
};

TEST_F(PaneSessionTest, CreatesTheSessionWithItsEnvironmentAndFolder) {
  const std::string name = "qbl-troubleshoot-" + vault_path_fnv_tag(vault_) + "-1";
  ASSERT_TRUE(new_round_tmux_session(tmux_, name, vault_.string()));
  // Asks for the session's own environment, not the server's global one. The newline that ends
  // each expected pair below makes the whole value match, not just its beginning.
  const std::string env = tmux_out({"show-environment", "-t", exact_tmux_target(name)});
  const std::string config_dir = services::app_config_file_path()->parent_path().string();
  EXPECT_THAT(env, HasSubstr("TV_CONFIG_DIR=" + config_dir + "\n")) << env;
  EXPECT_THAT(env, HasSubstr("CLAUDE_CODE_ENABLE_CFC=false\n")) << env;
  EXPECT_THAT(env, HasSubstr("BAC_SHOW_TAB=1\n")) << env;
  // The engine's homes are the app's own for rounds, whatever the service's environment names.
  const std::string engines = (root_ / "data/Quobel/engines").string();
  EXPECT_THAT(env, HasSubstr("CLAUDE_CONFIG_DIR=" + engines + "/claude/round\n")) << env;
  EXPECT_THAT(env, HasSubstr("CODEX_HOME=" + engines + "/codex/round\n")) << env;
  EXPECT_EQ(tmux_out({"display-message", "-p", "-t", exact_tmux_target(name), "#{pane_current_path}"}),
            vault_.string() + "\n");
  EXPECT_EQ(tmux_out({"show-options", "-v", "-t", exact_tmux_target(name), "mouse"}), "on\n");
  // Claude Code's own state file was prepared for the folder first, in the app's home alone.
  EXPECT_TRUE(fs::exists(claude_home() / ".claude.json"));
  EXPECT_FALSE(fs::exists(root_ / "home" / ".claude.json"));

  // The name is held by the session that runs: the second start makes nothing.
  auto again = new_round_tmux_session(tmux_, name, vault_.string());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().to_string(), "the session name " + name + " is taken");
  // The launch decides on the kind, never on tmux's words.
  EXPECT_TRUE(again.error().is(ErrorKind::busy));

  // A tmux that refuses "-e" and every set-option: one retry without the pairs, and success.
  const fs::path wrapper = root_ / "old-tmux";
  // The wrapper logs its arguments before it refuses anything, so refused calls are counted too.
  // An argument that is exactly "-e" fails first, then any set-option; everything else goes on to
  // the real tmux.
  std::ofstream(wrapper) << "#!/bin/sh\necho \"$*\" >>'" << (root_ / "old-tmux.runs").string() << "'\n"
                         << "for a; do [ \"$a\" = -e ] && { echo 'unknown flag -e' >&2; exit 1; }; done\n"
                         << "case \"$*\" in *set-option*) echo 'no such option' >&2; exit 1;; esac\n"
                         << "exec '" << tmux_ << "' \"$@\"\n";
  // The stream above was a temporary, closed by the end of its statement, so the script is
  // complete and no longer open for writing when it is run.
  fs::permissions(wrapper, fs::perms::owner_all);
  log::LogCapture capture;
  ASSERT_TRUE(new_round_tmux_session(wrapper.string(), name + "0", vault_.string()));
  // Asked of the real server, past the wrapper.
  EXPECT_TRUE(server_.tmux({"has-session", "-t", exact_tmux_target(name + "0")}));
  EXPECT_TRUE(
      capture.contains("tmux new-session -e failed (unknown flag -e), retrying without env passthrough"));
  EXPECT_TRUE(capture.contains("tmux set-option mouse on failed (non-fatal): no such option"));
  std::ifstream runs(root_ / "old-tmux.runs");
  int creations = 0;
  for (std::string line; std::getline(runs, line);)
    creations += line.find("new-session") != std::string::npos;
  // One refused creation with "-e" and one that succeeded without it; a third would mean a further
  // retry.
  EXPECT_EQ(creations, 2);
}

// Follows a launch from script to running agent. In the last screen the cursor stands on accepting
// all servers, so a bare Enter would accept; declining needs the 3 typed first.
TEST_F(PaneSessionTest, LaunchesFromTheScriptAndClearsFirstRunPrompts) {
  const std::string name = "qbl-troubleshoot-" + vault_path_fnv_tag(vault_) + "-2";
  ASSERT_TRUE(new_round_tmux_session(tmux_, name, vault_.string()));
  const json scenario = {
      {"screens",
       {{{"name", "theme"},
         {"text",
          "Let's get started.\n\nChoose the text style that looks best\n❯ 1. Dark mode\n  2. Light mode"}},
        {{"name", "trust"},
         {"text",
          "Do you trust the files in this folder?\n\n❯ 1. Yes, proceed\n  2. No, exit\n\nEnter to confirm · "
          "Esc to exit"}},
        {{"name", "mcp"},
         {"text",
          "New MCP server found in .mcp.json: planted\n\n❯ 1. Use this and all future MCP servers in this "
          "project\n"
          "  2. Use this MCP server\n  3. Continue without using this MCP server"}}}}};
  services::SessionLaunch launch;
  launch.env = {{"FAKE_AGENT_LOG", log_.string()},
                {"FAKE_AGENT_SCENARIO", write_scenario(scenario).string()},
                {"TV_COMPLETION_SENTINEL", completion_sentinel_path(name)->string()}};
  launch.path_prefix = {bin_.string()};
  // Read by a shell without quoting, this value would end at the semicolon and run touch. The
  // argument below tests the same with a command substitution, an apostrophe that would close a
  // single-quoted word, and a leading newline.
  launch.backend_env = {{"OLLAMA_HOST", "127.0.0.1:21434; touch pwned"}};
  launch.argv = {"claude", "--settings", "it's $(touch pwned2)", "\nline"};

  log::LogCapture capture;
  // Runs with the default pauses: 3 s before the first look, then looks 1.2 s apart until six in a
  // row find nothing, so this call alone takes several seconds.
  ASSERT_TRUE(send_launch_line(tmux_, name, launch));
  const auto all = records();
  // Record 0 is the agent's start and 1 to 3 are the answered screens in order; the assertion
  // guards the indexing below.
  ASSERT_GE(all.size(), 4u);
  EXPECT_EQ(all[0]["argv"],
            json::array({(bin_ / "claude").string(), "--settings", "it's $(touch pwned2)", "\nline"}));
  EXPECT_EQ(all[0]["cwd"], vault_.string());
  EXPECT_EQ(all[0]["env"]["OLLAMA_HOST"], "127.0.0.1:21434; touch pwned");
  // The launch does not name this variable; it reaches the agent through the environment the
  // session was created with.
  EXPECT_EQ(all[0]["env"]["CLAUDE_CODE_ENABLE_CFC"], "false");
  EXPECT_EQ(all[0]["env"]["TV_COMPLETION_SENTINEL"], completion_sentinel_path(name)->string());
  EXPECT_TRUE(all[0]["env"]["PATH"].get<std::string>().starts_with(bin_.string() + ":"));
  EXPECT_EQ(all[1], (json{{"screen", "theme"}, {"keys", "\r"}}));
  EXPECT_EQ(all[2], (json{{"screen", "trust"}, {"keys", "1\r"}}));
  EXPECT_EQ(all[3], (json{{"screen", "mcp"}, {"keys", "3\r"}}));
  // The agent's working folder is the vault, so a touch run by the launch script would have left
  // its file here.
  EXPECT_FALSE(fs::exists(vault_ / "pwned"));
  EXPECT_FALSE(fs::exists(vault_ / "pwned2"));
  EXPECT_TRUE(capture.contains("first-run: answering the theme picker prompt (Enter)"));
  EXPECT_TRUE(capture.contains("first-run: answering the folder trust prompt (1 Enter)"));
  EXPECT_TRUE(capture.contains("first-run: declining project MCP server"));
  EXPECT_TRUE(
      capture.contains("✓ first-run prompts cleared: theme picker, folder trust, mcp server (declined)"));
  // exec leaves the agent itself as the pane's process.
  EXPECT_EQ(tmux_out({"display-message", "-p", "-t", exact_tmux_target(name), "#{pane_current_command}"}),
            "claude\n");
  const fs::path script = root_ / "tavrin-sessions" / (name + ".launch.sh");
  EXPECT_EQ((fs::status(script).permissions() & fs::perms::all), fs::perms::owner_all);
}

TEST_F(PaneSessionTest, TypesTextAndPressesEnterOnceItShows) {
  const std::string name = "qbl-troubleshoot-" + vault_path_fnv_tag(vault_) + "-3";
  start_fake(name);
  log::LogCapture capture;
  // Cleaning drops the escape character alone; the printable "[2J" stays and is submitted as text.
  ASSERT_TRUE(send_text(head(), name, "The blue one\x1b[2J"));
  // The same words already stand in the pane from the first send, so finding them there is no sign
  // that this paste has landed.
  ASSERT_TRUE(send_text(head(), name, "The blue one"));
  // The probe of this text is empty, yet it must still be submitted with its leading newline
  // intact.
  ASSERT_TRUE(send_text(head(), name, "\nsecond line"));
  std::string long_text;
  for (int i = 0; i < 40; ++i) long_text += std::string(74, 'a' + i % 26) + "\n";
  // Forty lines of 75 bytes already make 3000, so no "z" is added. The subtraction is unsigned: a
  // loop that built more than 3000 bytes would wrap it to a huge length.
  long_text += std::string(3000 - long_text.size(), 'z');
  ASSERT_TRUE(send_text(head(), name, long_text));
  // The agent records a text after it has handled Enter, which can be later than send_text's
  // return, hence the wait.
  ASSERT_TRUE(wait_until([&] { return submitted().size() == 4; }));
  EXPECT_EQ(submitted(),
            (std::vector<std::string>{"The blue one[2J", "The blue one", "\nsecond line", long_text}));
  EXPECT_TRUE(capture.contains("Sent answer into tmux session: " + name + " (attempt 1)"));
  // The agent shows a long paste as this placeholder, not as its text, so the pane never holds the
  // pasted lines to compare with.
  EXPECT_THAT(capture_pane_plain(head(), name), HasSubstr("[Pasted text #1 +40 lines]"));

  auto escaped = capture_pane_escaped(name);
  ASSERT_TRUE(escaped) << escaped.error().to_string();
  EXPECT_THAT(*escaped, HasSubstr("The blue one"));
  // This session runs on the same server but carries another tag, so it is refused although it
  // exists, and the count in the message leaves it out.
  ASSERT_TRUE(server_.tmux({"new-session", "-d", "-s", "qbl-troubleshoot-v00000000-3", "/bin/sh"}));
  auto foreign = capture_pane_escaped("qbl-troubleshoot-v00000000-3");
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().to_string(),
            "session qbl-troubleshoot-v00000000-3 is not one of this vault's (1 running)");

  // The stand-in ends on request, leaving the round's completion sentinel.
  ASSERT_TRUE(send_text(head(), name, "/done"));
  EXPECT_TRUE(wait_until([&] { return fs::exists(*completion_sentinel_path(name)); }));
}

TEST_F(PaneSessionTest, InputThatNeverShowsGetsNoEnter) {
  const std::string name = "qbl-troubleshoot-" + vault_path_fnv_tag(vault_) + "-4";
  start_fake(name, {{"swallow", true}});
  auto sent = send_text(head(), name, "Nobody sees this");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().to_string(),
            "the text never showed in " + name + "'s input after three tries; Enter was not pressed");
  for (const json& r : records()) EXPECT_FALSE(r.contains("enter")) << r.dump();
}

}  // namespace
}  // namespace tavrin::integrations::agents
