#include "integrations/agents/codex_round.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <future>

#include "base/log_capture.h"
#include "integrations/agents/agent_cli.h"
#include "integrations/agents/agent_session_test_fixture.h"
#include "integrations/agents/round_launch.h"
#include "integrations/agents/session_names.h"
#include "integrations/agents/tmux_program.h"
#include "integrations/agents/transcripts.h"
#include "services/config_service.h"
#include "testing/files.h"
#include "testing/loopback_port.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace tavrin::integrations::agents {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Made absolute because the result goes into a search path, where a relative entry would depend on
// the working folder of whichever process does the searching.
std::string fakes_folder() {
  const char* source = std::getenv("QUOBEL_SOURCE_DIR");
  return fs::absolute(fs::path(source ? source : ".") / "tests/common/fakes").string();
}

// Real tmux on a private server, the stand-in agent as "codex" (signed in) on PATH, Codex
// configured; the stand-in shows Codex's folder-trust question first.
class CodexRoundTest : public tavrin::testing::AgentSessionTest {
 protected:
  CodexRoundTest() : AgentSessionTest("codex-round") {}
  void SetUp() override {
    AgentSessionTest::SetUp();
    share_agent_files();
    // The stream is a temporary and closes at the end of this statement, so the scenario is on
    // disk before any round starts.
    std::ofstream(root_ / "scenario.json")
        << json{{"screens",
                 {{{"name", "codex trust"},
                   {"text", "Do you trust this folder?\n\n› 1. Yes, trust and continue\n  2. No, quit"}}}}}
               .dump();
    codex_home_.emplace("CODEX_HOME", (root_ / "home" / ".codex").string());
    testing::write_file(root_ / "home" / ".codex" / "auth.json", R"({"OPENAI_API_KEY": "sk-test"})");
    // Only bin_ supplies codex here. The system folders stay for the other programs a session
    // needs, and a test can hide codex by leaving bin_ out.
    path_.emplace("PATH", bin_.string() + ":/usr/bin:/bin");
    ASSERT_TRUE(services::update_app_config(
        [](models::AppConfig& c) { c.agent_harness = models::AgentHarnessKind::codex; }));
    // Without this a copy of the config cached earlier could still name another harness when the
    // round starts.
    services::invalidate_app_config_cache();
  }

  std::string codex() const { return (bin_ / "codex").string(); }

  static std::vector<std::string> words(const json& argv) { return argv.get<std::vector<std::string>>(); }
  // The value after each "-c".
  static std::vector<std::string> overrides(const json& argv) {
    std::vector<std::string> out;
    // Written as i + 1 < size so that an empty list does not wrap around and a trailing "-c"
    // without a value is not read past the end.
    for (std::size_t i = 0; i + 1 < argv.size(); ++i)
      if (argv[i] == "-c") out.push_back(argv[i + 1]);
    return out;
  }

  // Optional because their values are only set in SetUp. They go with the fixture, so the next
  // test does not inherit them.
  std::optional<testing::ScopedEnv> codex_home_, path_;
};

TEST(CodexMcpServers, TheVaultsListIsReadSafely) {
  testing::TempDir dir("codex-mcp");
  const fs::path vault = dir / "vault";
  // Creates the vault folder with an unrelated file, so the first case is a missing .mcp.json and
  // not a missing folder.
  testing::write_file(vault / "x", "");
  log::LogCapture capture;
  EXPECT_TRUE(read_mcp_servers(vault).empty());  // missing

  testing::write_file(
      vault / ".mcp.json",
      R"({"mcpServers": {"z": {"command": "a", "args": ["1", 2, null, "3"], "env": {"K": "v", "N": 1}},
                                         "b": {"command": 7}, "a": {"command": "c"}, "c": "x"}})");
  // Entry b has a number as its command and c is no object, so both are dropped. In z the 2, the
  // null and the numeric N go, but the server stays. The result is in key order, a before z,
  // though z comes first in the file.
  EXPECT_EQ(read_mcp_servers(vault),
            (std::vector<McpServerSpec>{{"a", "c", {}, {}}, {"z", "a", {"1", "3"}, {{"K", "v"}}}}));

  testing::write_file(vault / ".mcp.json", R"({"mcpServers": {"a": {"command": "c"})");
  EXPECT_TRUE(read_mcp_servers(vault).empty());
  EXPECT_TRUE(capture.contains("codex: .mcp.json does not parse \u2014 no MCP tools for this round"));
  // Valid JSON of the wrong shape: an array where an object is expected gives no servers.
  testing::write_file(vault / ".mcp.json", R"({"mcpServers": []})");
  EXPECT_TRUE(read_mcp_servers(vault).empty());

  // A huge file, a link out of the vault and a FIFO give no servers, and nothing hangs.
  testing::write_file(vault / ".mcp.json", R"({"mcpServers": {"a": {"command": "c", "args": [")" +
                                               std::string(2u << 20, 'x') + R"("]}}})");
  // The JSON is well formed and names a usable server, but its 2 MiB argument exceeds the 1 MiB
  // limit, so only the size can have rejected it.
  EXPECT_TRUE(read_mcp_servers(vault).empty());
  fs::remove(vault / ".mcp.json");
  testing::write_file(dir / "outside.json", R"({"mcpServers": {"a": {"command": "c"}}})");
  // The target is a valid list with one server, so an empty answer shows that the link was not
  // followed.
  fs::create_symlink(dir / "outside.json", vault / ".mcp.json");
  EXPECT_TRUE(read_mcp_servers(vault).empty());
  fs::remove(vault / ".mcp.json");
  ASSERT_EQ(::mkfifo((vault / ".mcp.json").c_str(), 0600), 0);
  EXPECT_TRUE(read_mcp_servers(vault).empty());
}

// The name and env make no difference, while the program and the exact arguments do. The bare
// "quobeld" is refused even though a PATH search might find the right file, and the copy in
// /usr/bin because it is another path.
TEST(CodexMcpServers, OnlyTheServicesOwnServerIsStarted) {
  // The service's folder is here the folder of the test program. The accepted rows match by path
  // text alone, so no quobeld has to exist in it.
  const std::string own = *service_exe_dir() + "/quobeld";
  struct Case {
    McpServerSpec server;
    bool app;
  } cases[] = {
      {{"quobel", own, {"mcp-server"}, {}}, true},
      {{"any-name", *service_exe_dir() + "/./quobeld", {"mcp-server"}, {{"K", "v"}}}, true},
      {{"quobel", own, {"mcp-server", "--extra"}, {}}, false},
      {{"quobel", own, {}, {}}, false},
      {{"quobel", "quobeld", {"mcp-server"}, {}}, false},
      {{"quobel", "/usr/bin/quobeld", {"mcp-server"}, {}}, false},
      {{"files", "node", {"s.js"}, {}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_app_mcp_server(c.server), c.app) << c.server.command;
}

TEST_F(CodexRoundTest, ARoundRunsCodexSandboxedWithOnlyTheAppsServer) {
  const std::string own = *service_exe_dir() + "/quobeld";
  // Three entries for three outcomes: files is read but not the app's, quobel is accepted, and bad
  // has no command and is dropped while reading.
  testing::write_file(
      vault_ / ".mcp.json",
      json{{"mcpServers",
            {{"files", {{"command", "node"}, {"args", {"s.js"}}}},
             {"quobel",
              {{"command", own}, {"args", {"mcp-server"}}, {"env", {{"QB_TRACE", "1"}, {"A b", "x"}}}}},
             {"bad", {{"args", json::array()}}}}}}
          .dump());
  testing::write_file(vault_ / ".claude" / "skills" / "bank" / "SKILL.md", "# Bank\n");
  // The folder exists but the exclude file does not, so the mirror has to create it with its
  // single line.
  fs::create_directories(vault_ / ".git" / "info");

  log::LogCapture capture;
  const auto before = std::chrono::system_clock::now();
  auto name = start_round_session("", "browser-verify", "Check the bank notes.", vault_);
  ASSERT_TRUE(name) << name.error().to_string();
  EXPECT_TRUE(name->starts_with("qbl-browser-verify-" + tag_ + "-"));
  // The sentinel's path follows from the session name, which is known only now, so every expected
  // value that contains it is built after the start.
  const std::string sentinel = completion_sentinel_path(*name)->string();

  ASSERT_EQ(start_records().size(), 1u);
  const json start = start_records()[0];
  EXPECT_EQ(start["cwd"], vault_.string());
  const auto argv = words(start["argv"]);
  // Guards the begin() + 5 below, which would be undefined on a shorter list.
  ASSERT_GE(argv.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + 5),
            (std::vector<std::string>{codex(), "-s", "workspace-write", "-a", "never"}));
  // The prompt is the last argument and carries no browser note, as browser-automation is not
  // installed in this setup.
  EXPECT_EQ(argv.back(), full_round_prompt("Check the bank notes.", sentinel));
  const auto roots = codex_writable_roots(sentinel);
  ASSERT_FALSE(roots.empty());
  EXPECT_EQ(roots.front(), fs::path(sentinel).parent_path().string());
  for (const std::string& root : roots) EXPECT_NE(root, (root_ / "cfg").string());
  // Four base settings, then four for quobel at indexes 4 to 7, and none for files. The env entry
  // joins the server's own QB_TRACE with the round's two variables; the key with a space, "A b",
  // does not appear.
  EXPECT_EQ(overrides(start["argv"]),
            (std::vector<std::string>{
                "project_doc_fallback_filenames=['CLAUDE.md']", "windows.sandbox='unelevated'",
                "sandbox_workspace_write.network_access=true",
                "sandbox_workspace_write.writable_roots=" + toml_string_array(roots),
                "mcp_servers.quobel.command='" + own + "'", "mcp_servers.quobel.args=['mcp-server']",
                "mcp_servers.quobel.env={QB_TRACE='1',TV_COMPLETION_SENTINEL='" + sentinel +
                    "',TV_UNATTENDED_SESSION='1'}",
                "mcp_servers.quobel.default_tools_approval_mode='approve'"}));
  EXPECT_EQ(start["env"]["TV_UNATTENDED_SESSION"], "1");
  EXPECT_EQ(start["env"]["TV_COMPLETION_SENTINEL"], sentinel);
  EXPECT_TRUE(
      start["env"]["PATH"].get<std::string>().starts_with(*service_exe_dir() + ":" + bin_.string() + ":"))
      << start["env"]["PATH"];
  EXPECT_EQ(screen_keys("codex trust"), "\r");
  EXPECT_TRUE(capture.contains("codex: MCP server files is not the app's own \u2014 skipped"));
  // The 2 counts the servers read from the file, files and quobel, including the one that was
  // skipped.
  EXPECT_TRUE(
      capture.contains("\u2713 Codex session spawned: '" + *name + "' with 2 MCP server(s) (attach with: '"));
  EXPECT_TRUE(capture.contains("codex: could not start the automation Chrome before " + *name +
                               ": browser-automation is not installed"));

  auto record = parse_transcript_record(testing::read_file(*session_transcript_path(*name)));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->engine, "codex");
  // Neither an id nor a path is known yet, because the record is written before the agent starts.
  // The start time is what it holds at this point.
  EXPECT_EQ(record->id, std::nullopt);
  EXPECT_EQ(record->path, std::nullopt);
  ASSERT_TRUE(record->since);
  // Both sides are whole seconds, so a start within the same second as before still passes.
  EXPECT_GE(*record->since,
            std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count());

  // The trust is written in the app's own Codex home, never the person's.
  const fs::path config = root_ / "data/Quobel/engines/codex/round" / "config.toml";
  EXPECT_FALSE(fs::exists(root_ / "home" / ".codex" / "config.toml"));
  const std::string trusted = testing::read_file(config);
  EXPECT_EQ(trusted, "[projects.\"" + fs::canonical(vault_).string() + "\"]\ntrust_level = \"trusted\"\n");
  EXPECT_EQ(testing::read_file(vault_ / ".agents" / "skills" / "bank" / "SKILL.md"), "# Bank\n");
  EXPECT_EQ(testing::read_file(vault_ / ".git" / "info" / "exclude"), "/.agents/\n");

  // A second round leaves Codex's configuration and the exclude file as they are.
  auto again = start_round_session("", "troubleshoot", "Look again.", vault_);
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(testing::read_file(config), trusted);
  EXPECT_EQ(testing::read_file(vault_ / ".git" / "info" / "exclude"), "/.agents/\n");
  ASSERT_EQ(start_records().size(), 2u);
  // This kind of round is not unattended, so the variable is absent both here and from the env
  // override at index 6 below, which ends after the sentinel.
  EXPECT_FALSE(start_records()[1]["env"].contains("TV_UNATTENDED_SESSION"));
  EXPECT_EQ(overrides(start_records()[1]["argv"])[6],
            "mcp_servers.quobel.env={QB_TRACE='1',TV_COMPLETION_SENTINEL='" +
                completion_sentinel_path(*again)->string() + "'}");
}

TEST_F(CodexRoundTest, RefusalsComeBeforeAnything) {
  // A failed listing counts as no sessions, since tmux may have no server running when nothing was
  // started.
  auto sessions = [&] { return list_tmux_sessions().value_or(std::vector<std::string>{}); };
  // The vault has skills to copy, so the missing .agents folder at the end shows that the mirror
  // never ran.
  testing::write_file(vault_ / ".claude" / "skills" / "a" / "SKILL.md", "a");
  {
    // Leaves out bin_, so codex cannot be found. The block restores PATH before the sign-in cases,
    // which would otherwise stop at the same refusal.
    const testing::ScopedEnv no_codex("PATH", "/usr/bin:/bin");
    auto missing = start_round_session("", "browser-verify", "x", vault_);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), kCodexNotInstalled);
  }
  // An empty access token and a file that does not parse both count as signed out; neither is
  // reported as an error of its own.
  for (const char* auth : {R"({"tokens": {"access_token": ""}})", "{not json"}) {
    testing::write_file(root_ / "home" / ".codex" / "auth.json", auth);
    auto signed_out = start_round_session("", "browser-verify", "x", vault_);
    ASSERT_FALSE(signed_out);
    EXPECT_EQ(signed_out.error().to_string(), kCodexSignedOut);
  }
  EXPECT_TRUE(sessions().empty());
  EXPECT_FALSE(fs::exists(root_ / "home" / ".codex" / "config.toml"));
  EXPECT_FALSE(fs::exists(root_ / "data/Quobel/engines/codex/round" / "config.toml"));
  EXPECT_FALSE(fs::exists(vault_ / ".agents"));
}

// The round's session starts the automation browser first, inside its sandbox: the prompt tells
// the agent about it only when that start succeeded.
TEST_F(CodexRoundTest, TheBrowserNoteNeedsTheBrowserStartedInTheRound) {
  // browser-automation is taken from the system's folders, stood in here.
  const testing::ScopedEnv programs("QUOBEL_PROGRAM_DIRS", fakes_folder() + ":/usr/bin:/bin");
  const testing::ScopedEnv port("FAKE_BA_PORT", std::to_string(testing::unused_loopback_port()));
  const testing::ScopedEnv status("FAKE_BA_STATUS_EXIT", "0");
  log::LogCapture capture;
  {
    // The launch of Chrome fails, yet the round must still start, with the plain prompt.
    const testing::ScopedEnv failing("FAKE_BA_LAUNCH", "fail");
    auto name = start_round_session("", "browser-verify", "Check.", vault_);
    ASSERT_TRUE(name) << name.error().to_string();
    EXPECT_EQ(words(start_records().back()["argv"]).back(),
              full_round_prompt("Check.", completion_sentinel_path(*name)->string()));
    // Logged while the launch is prepared, before the outcome is known, so the line appears for a
    // failed start too. Only the prompt tells the two apart.
    EXPECT_TRUE(capture.contains("codex: the automation Chrome starts inside " + *name));
  }
  auto name = start_round_session("", "report-follow-up", "Check.", vault_);
  ASSERT_TRUE(name) << name.error().to_string();
  // The same setup without the failure: the prompt is the full one, sentinel text included, with
  // the note after it.
  EXPECT_EQ(words(start_records().back()["argv"]).back(),
            full_round_prompt("Check.", completion_sentinel_path(*name)->string()) +
                std::string(kCodexBrowserNote));
  // Pins the exact text length, so a changed note needs this number and the one stated in the
  // header updated.
  EXPECT_EQ(kCodexBrowserNote.size(), 574u);
}

TEST_F(CodexRoundTest, TwoRoundsInOneSecondGetTwoSessions) {
  // launch::async forces a thread of its own. With the default policy the call could wait until
  // get() and the two starts would run one after the other, never competing for a name.
  auto one =
      std::async(std::launch::async, [&] { return start_round_session("", "browser-verify", "a", vault_); });
  auto two =
      std::async(std::launch::async, [&] { return start_round_session("", "browser-verify", "b", vault_); });
  auto a = one.get();
  auto b = two.get();
  ASSERT_TRUE(a) << a.error().to_string();
  ASSERT_TRUE(b) << b.error().to_string();
  // Both rounds have the same kind and vault and will usually start within one second, so the time
  // alone cannot keep their names apart.
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(alive(*a));
  EXPECT_TRUE(alive(*b));
  // One record for each session: neither start was lost, and neither agent was launched twice.
  EXPECT_EQ(start_records().size(), 2u);
}

}  // namespace
}  // namespace tavrin::integrations::agents
