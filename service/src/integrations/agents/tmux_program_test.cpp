#include "integrations/agents/tmux_program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/log_capture.h"
#include "integrations/agents/agent_cli.h"
#include "integrations/agents/completed_sessions.h"
#include "integrations/agents/session_names.h"
#include "platform/child_process.h"
#include "platform/program_lookup.h"
#include "services/config_folder_test_fixture.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/tmux_server.h"

namespace tavrin::integrations::agents {
namespace {

namespace fs = std::filesystem;

std::string real_tmux() {
  return platform::find_program_on_path("tmux").value().string();
}

std::vector<std::string> file_lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A side-by-side "tmux" that records each run (its arguments and PSMUX_NO_WARM) and then runs
// the real one, or fails when `works` is false.
fs::path counting_tmux(const fs::path& dir, bool works) {
  fs::create_directories(dir);
  const fs::path program = dir / "tmux";
  std::ofstream(program) << "#!/bin/sh\necho \"$PSMUX_NO_WARM $*\" >>'" << (dir / "runs").string() << "'\n"
                         << (works ? "exec '" + real_tmux() + "' \"$@\"\n" : std::string("exit 1\n"));
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

TEST(TmuxProgram, SideBySideProgramIsProbedOnceOnAPrivateServer) {
  const testing::TempDir dir;
  const fs::path side = counting_tmux(dir.path() / "beside", true);
  const TmuxLookup lookup{dir.path() / "beside",
                          [](std::string_view) { return std::optional<std::string>(); }};
  EXPECT_EQ(resolve_tmux_program(lookup), side.string());
  const auto runs = file_lines(dir.path() / "beside" / "runs");
  ASSERT_EQ(runs.size(), 2u);
  const std::string server = "-L tv-probe-" + std::to_string(::getpid()) + "-";
  EXPECT_TRUE(runs[0].starts_with("1 -f /dev/null " + server) && runs[0].ends_with(" new-session -d true"))
      << runs[0];
  EXPECT_TRUE(runs[1].starts_with("1 " + server) && runs[1].ends_with(" kill-server")) << runs[1];
  EXPECT_EQ(resolve_tmux_program(lookup), side.string());
  EXPECT_EQ(file_lines(dir.path() / "beside" / "runs").size(), 2u);
}

// A round can write the person's ~/.tmux.conf; a server the service starts must not run it.
TEST(TmuxProgram, AServerItStartsReadsNoConfigurationARoundWrote) {
  const testing::TempDir dir;
  const fs::path planted = dir.path() / "ran-outside";
  for (const fs::path& conf : {dir.path() / ".tmux.conf", dir.path() / "xdg" / "tmux" / "tmux.conf"}) {
    fs::create_directories(conf.parent_path());
    std::ofstream(conf) << "run-shell 'touch " << planted.string() << "'\n"
                        << "set-hook -g session-created 'run-shell \"touch " << planted.string() << "\"'\n";
  }
  const testing::ScopedEnv home("HOME", dir.path().string());
  const testing::ScopedEnv xdg("XDG_CONFIG_HOME", (dir.path() / "xdg").string());
  const std::string socket = "qbl-conf-" + std::to_string(::getpid());
  const testing::ScopedEnv server("QUOBEL_TMUX_SOCKET", socket);
  std::vector<std::string> argv = tmux_program_command(real_tmux());
  argv.insert(argv.end(), {"new-session", "-d", "-s", "conf", "true"});
  platform::ChildSpec start;
  start.argv = argv;
  ASSERT_TRUE(platform::run_child(start));
  // A round of tmux commands after the start, so any hook would have run by now.
  platform::ChildSpec list;
  list.argv = tmux_program_command(real_tmux());
  list.argv.emplace_back("list-sessions");
  (void)platform::run_child(list);
  platform::ChildSpec kill;
  kill.argv = tmux_program_command(real_tmux());
  kill.argv.emplace_back("kill-server");
  (void)platform::run_child(kill);
  EXPECT_FALSE(fs::exists(planted));
}

TEST(TmuxProgram, FailedProbeFallsBackOrKeepsTheOnlyTmux) {
  const testing::TempDir dir;
  const fs::path side = counting_tmux(dir.path() / "beside", false);
  log::LogCapture capture;

  const TmuxLookup other{dir.path() / "beside", [](std::string_view name) {
                           return name == "tmux" ? std::optional(real_tmux()) : std::nullopt;
                         }};
  EXPECT_EQ(resolve_tmux_program(other), real_tmux());
  EXPECT_TRUE(capture.contains(
      "bundled tmux cannot start a server; falling back to the machine's tmux path=" + side.string() +
      " fallback=" + real_tmux()));

  // The machine's tmux is the same file through a link to its folder: kept, warned once.
  fs::create_directory_symlink(dir.path() / "beside", dir.path() / "LINKED");
  const TmuxLookup same{dir.path() / "beside", [&](std::string_view name) {
                          return name == "tmux" ? std::optional((dir.path() / "LINKED" / "tmux").string())
                                                : std::nullopt;
                        }};
  const std::string warning =
      "bundled tmux at " + side.string() +
      " failed its start probe and there is no other tmux on this machine; using it anyway";
  EXPECT_EQ(resolve_tmux_program(same), side.string());
  EXPECT_EQ(resolve_tmux_program(same), side.string());
  const auto lines = capture.lines();
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(warning); }),
      1);

  const TmuxLookup none{dir.path() / "beside", [](std::string_view) { return std::optional<std::string>(); }};
  auto missing = resolve_tmux_program(none);
  ASSERT_FALSE(missing);
  // The install command for this account; without an administrator's groups, whom to ask.
  EXPECT_EQ(missing.error().to_string(),
            user_is_administrator() ? "tmux not found — sudo apt install tmux"
                                    : "tmux not found — Installing tmux needs an administrator. Ask whoever "
                                      "administers this computer to run: sudo apt install tmux");
  EXPECT_TRUE(missing.error().is(ErrorKind::not_found));
  EXPECT_TRUE(capture.contains("bundled tmux cannot start a server, and there is no other tmux path=" +
                               side.string()));
  const TmuxLookup nothing{dir.path() / "empty",
                           [](std::string_view) { return std::optional<std::string>(); }};
  EXPECT_FALSE(resolve_tmux_program(nothing));
}

// tmux runs outside the agents' sandbox: the machine's comes from the system's program folders
// only, never from PATH or the person's folders (a round writes them), and psmux is never looked
// for on Linux.
TEST(TmuxProgram, TheMachinesTmuxIsNeverOneARoundPlanted) {
  const testing::TempDir dir;
  const fs::path home = dir.path() / "home";
  for (const fs::path& folder : {dir.path() / "onpath", home / ".local/bin", home / ".npm-global/bin"}) {
    counting_tmux(folder, true);
    fs::copy_file(folder / "tmux", folder / "psmux");
  }
  const testing::ScopedEnv path(
      "PATH", (dir.path() / "onpath").string() + ":" + (home / ".local/bin").string() + ":/usr/bin:/bin");
  const testing::ScopedEnv home_env("HOME", home.string());
  const TmuxLookup machine_only{dir.path() / "no-such-folder", {}};
  const auto found = resolve_tmux_program(machine_only);
  ASSERT_TRUE(found) << found.error().to_string();
  EXPECT_EQ(*found, platform::find_trusted_program("tmux").value().string());
  EXPECT_TRUE(platform::is_trusted_program_place(*found));
  for (const fs::path& folder : {dir.path() / "onpath", home / ".local/bin", home / ".npm-global/bin"})
    EXPECT_FALSE(fs::exists(folder / "runs")) << folder;
}

// The service's own calls on a private server named by QUOBEL_TMUX_SOCKET (read once per
// process, so it is set before any call).
class TmuxSessionCallsTest : public tavrin::testing::ConfigFolderTest {
 protected:
  TmuxSessionCallsTest() : ConfigFolderTest("tmux-calls") {}
  void SetUp() override {
    ConfigFolderTest::SetUp();
    socket_.emplace("QUOBEL_TMUX_SOCKET", server_.socket());
    runtime_.emplace("XDG_RUNTIME_DIR", root_.string());
    ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) { c.vault_path = vault_.string(); }));
    services::invalidate_app_config_cache();
  }
  bool alive(const std::string& session) {
    return server_.tmux({"has-session", "-t", exact_tmux_target(session)});
  }

  testing::TmuxServer server_;
  std::optional<testing::ScopedEnv> socket_, runtime_;
};

TEST_F(TmuxSessionCallsTest, ListsKillsAndReapsOnlyThisVaultsSessions) {
  EXPECT_EQ(list_round_tmux_sessions(), std::vector<std::string>{});  // no server yet
  const std::string tag = vault_path_fnv_tag(vault_);
  const std::string own = "qbl-troubleshoot-" + tag + "-100";
  const std::string foreign = "qbl-troubleshoot-v00000000-100";
  for (const std::string& name : {own, foreign, std::string("qbl-dreamer-weekly-7"), std::string("theirs")})
    server_.start_shell(name);
  EXPECT_EQ(list_round_tmux_sessions(), (std::vector<std::string>{"qbl-dreamer-weekly-7", own}));
  EXPECT_EQ(list_tmux_sessions()->size(), 3u);
  // With a data folder configured, rounds start there and carry its tag, not the vault path's.
  ASSERT_TRUE(
      services::update_app_config([&](models::AppConfig& c) { c.tavrin_path = (root_ / "data").string(); }));
  const std::string data_round = "qbl-dreamer-weekly-" + vault_path_fnv_tag(root_ / "data") + "-100";
  server_.start_shell(data_round);
  EXPECT_EQ(list_round_tmux_sessions(), (std::vector<std::string>{"qbl-dreamer-weekly-7", data_round}));
  EXPECT_FALSE(is_this_vaults_session(own));
  ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) { c.tavrin_path.clear(); }));

  log::LogCapture capture;
  EXPECT_TRUE(kill_tmux_session("qbl-gone-1"));
  EXPECT_TRUE(capture.contains("Killed tmux session: qbl-gone-1"));

  const fs::path sentinel = completion_sentinel_path(own).value();
  EXPECT_EQ(sentinel.parent_path(), root_ / "tavrin-sessions" / own);
  ASSERT_EQ(session_own_dir(own), sentinel.parent_path());
  std::ofstream(sentinel) << "";
  const auto asked = std::chrono::steady_clock::now();
  reap_session_later(own);
  reap_session_later(foreign);
  EXPECT_TRUE(capture.contains("not reaping " + foreign + ": it is not one of this vault's sessions"));
  EXPECT_TRUE(alive(own));  // not before the two seconds
  const auto deadline = asked + std::chrono::seconds(30);
  while (fs::exists(sentinel) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fs::exists(sentinel));
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1900));
  EXPECT_FALSE(alive(own));
  EXPECT_TRUE(alive(foreign));
}

// Only tmux's own words that no server runs there mean no sessions; a call ended by its limit
// or a signal, or any other complaint, tells nothing.
TEST(TmuxListing, OnlyTmuxSayingNoServerMeansNone) {
  struct Case {
    std::optional<int> exit_code;
    bool timed_out;
    const char* err;
    bool none;
  };
  const Case cases[] = {
      {1, false, "no server running on /tmp/tmux-0/qbl\n", true},
      {1, false, "error connecting to /tmp/tmux-0/qbl (No such file or directory)\n", true},
      {1, false, "error connecting to /tmp/tmux-0/qbl (Permission denied)\n", false},
      {1, false, "directory /tmp/tmux-0 has unsafe permissions\n", false},
      {1, false, "protocol version mismatch (client 8, server 7)\n", false},
      {1, false, "server exited unexpectedly\n", false},
      {1, false, "", false},
      {1, false, "no server running on /x\nsomething else\n", false},
      {1, true, "no server running on /tmp/tmux-0/qbl\n", false},
      {std::nullopt, false, "no server running on /tmp/tmux-0/qbl\n", false},
      {2, false, "no server running on /tmp/tmux-0/qbl\n", false},
      {0, false, "", false},
  };
  platform::ChildResult gone;
  gone.exit_code = 1;
  gone.err = "can't find session: qbl-dreamer-weekly-1\n";
  EXPECT_TRUE(tmux_says_no_session(gone));
  EXPECT_FALSE(tmux_says_no_server(gone));
  gone.timed_out = true;
  EXPECT_FALSE(tmux_says_no_session(gone));
  for (const Case& c : cases) {
    platform::ChildResult r;
    r.exit_code = c.exit_code;
    r.signal = c.exit_code ? 0 : 9;
    r.timed_out = c.timed_out;
    r.err = c.err;
    EXPECT_EQ(tmux_says_no_server(r), c.none) << c.err << " exit " << c.exit_code.value_or(-1);
  }
}

// A stopped server (a hung tmux, a busy machine): the listing is cut off by its limit and fails,
// never "no sessions", and the server counts as running; once it goes on, it lists again.
TEST_F(TmuxSessionCallsTest, AStoppedServerIsNotAServerWithoutSessions) {
  const std::string own = "qbl-troubleshoot-" + vault_path_fnv_tag(vault_) + "-100";
  server_.start_shell(own);
  const auto command = tmux_program_command(real_tmux());
  const auto server = tmux_server_pid(command);
  ASSERT_TRUE(server);
  const testing::ScopedEnv limit("QUOBEL_TMUX_WAIT_SECONDS", "1");
  EXPECT_EQ(tmux_call_limit(), std::chrono::seconds(1));
  ASSERT_EQ(::kill(static_cast<pid_t>(*server), SIGSTOP), 0);
  const auto listed = list_round_tmux_sessions();
  const bool running = tmux_server_running(command);
  ::kill(static_cast<pid_t>(*server), SIGCONT);
  ASSERT_FALSE(listed);
  EXPECT_TRUE(listed.error().is(ErrorKind::timed_out)) << listed.error().to_string();
  EXPECT_EQ(listed.error().to_string(), "Failed to list tmux sessions: tmux did not answer within 1 s");
  EXPECT_TRUE(running);
  EXPECT_EQ(list_round_tmux_sessions(), std::vector<std::string>{own});
  // Where no server ever ran, tmux says so: no sessions, no server.
  const testing::ScopedEnv never("QUOBEL_TMUX_SOCKET", server_.socket() + "-never");
  EXPECT_EQ(list_round_tmux_sessions(), std::vector<std::string>{});
  EXPECT_FALSE(tmux_server_running(tmux_program_command(real_tmux())));
  for (const char* wrong : {"0", "21", "5s", ""}) {
    const testing::ScopedEnv bad("QUOBEL_TMUX_WAIT_SECONDS", wrong);
    EXPECT_EQ(tmux_call_limit(), std::chrono::seconds(20)) << wrong;
  }
}

TEST(SessionFilesDir, PrivateFolderOrNone) {
  const testing::TempDir dir;
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  const fs::path expected = dir.path() / "tavrin-sessions";
  ASSERT_EQ(session_files_dir(), expected);
  struct stat st {};
  ASSERT_EQ(::stat(expected.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fs::permissions(expected, fs::perms::owner_all | fs::perms::others_all);
  EXPECT_EQ(session_files_dir(), expected);
  ASSERT_EQ(::stat(expected.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(completion_sentinel_path("qbl-x-1"), expected / "qbl-x-1" / "done");
  EXPECT_EQ(completion_sentinel_path("../x"), std::nullopt);
  // The session's own folder, made as the session files folder is.
  EXPECT_EQ(session_own_dir("qbl-x-1"), expected / "qbl-x-1");
  ASSERT_EQ(::stat((expected / "qbl-x-1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(session_own_dir(".."), std::nullopt);
  fs::remove(expected / "qbl-x-1");

  fs::remove(expected);
  fs::create_directory(dir.path() / "elsewhere");
  fs::create_directory_symlink(dir.path() / "elsewhere", expected);
  log::LogCapture capture;
  EXPECT_EQ(session_files_dir(), std::nullopt);
  EXPECT_EQ(completion_sentinel_path("qbl-x-1"), std::nullopt);
  EXPECT_TRUE(capture.contains("refusing the session files folder"));

  testing::ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
  testing::ScopedEnv temp("TMPDIR", dir.path().string());
  EXPECT_EQ(session_files_dir(), dir.path() / ("tavrin-sessions-" + std::to_string(::getuid())));
}

TEST(SessionNamesOfPeople, UserSessionNames) {
  for (const char* yes : {"qbl-yours-v6efd14a7-1", "tv-yours-x"})
    EXPECT_TRUE(is_user_session_name(yes)) << yes;
  for (const char* no : {"qbl-yours", "qbl-dreamer-yours-1", "yours-1", "QBL-yours-1"})
    EXPECT_FALSE(is_user_session_name(no)) << no;
}

TEST(AdministratorWords, ExactGroupNamesOnly) {
  struct Case {
    std::string groups;
    bool admin;
  } cases[] = {{"staff admin\n", true},   {"sudo", true}, {"users wheel docker", true},
               {"admins sudoers", false}, {"", false},    {"wheel-group", false}};
  for (const Case& c : cases) EXPECT_EQ(groups_include_administrator(c.groups), c.admin) << c.groups;
  EXPECT_TRUE(user_is_administrator_as(1000, {"/nonexistent/id", "-Gn"}));
  EXPECT_FALSE(user_is_administrator_as(1000, {"/bin/echo", "staff admins"}));
  EXPECT_TRUE(user_is_administrator_as(1000, {"/bin/echo", "staff sudo"}));
  // Root, whose only group is "root".
  EXPECT_TRUE(user_is_administrator_as(0, {"/bin/echo", "root"}));
}

TEST(InstallHints, RowsFollowTheEngine) {
  const auto rows = install_hints();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().program, "bubblewrap");
  EXPECT_EQ(rows[rows.size() - 2].program, "tmux");
  EXPECT_FALSE(install_hint_for("git-bash"));
  // The Debian package's page, as the install command is Debian's.
  EXPECT_EQ(install_hint_for("tmux")->docs_url, "https://packages.debian.org/bookworm/tmux");
}

TEST(CodexShim, NpmLayouts) {
  const testing::TempDir dir;
  const fs::path npm = dir.path() / "npm";
  const fs::path packages = npm / "node_modules/@openai/codex/node_modules/@openai";
  fs::create_directories(packages / "no-vendor");
  fs::create_directories(packages / "win-a/vendor/x86_64/bin");
  fs::create_directories(packages / "win-b/vendor/arm64/bin");
  const std::string shim = (npm / "codex.CMD").string();
  EXPECT_EQ(follow_codex_npm_shim(shim), shim);  // no codex.exe anywhere yet
  std::ofstream(packages / "win-a/vendor/x86_64/bin/codex.exe") << "";
  std::ofstream(packages / "win-b/vendor/arm64/bin/codex.exe") << "";
  // The first package in listing order that has one.
  std::string first;
  for (const auto& entry : fs::directory_iterator(packages)) {
    if (entry.path().filename() == "no-vendor") continue;
    first = fs::directory_iterator(entry.path() / "vendor")->path().string() + "/bin/codex.exe";
    break;
  }
  EXPECT_EQ(follow_codex_npm_shim(shim), first);
  EXPECT_EQ(follow_codex_npm_shim((npm / "codex.exe").string()), (npm / "codex.exe").string());
  EXPECT_EQ(follow_codex_npm_shim((npm / "codex").string()), (npm / "codex").string());
}

TEST(CompletedSessions, QueueStatusLinesAndEntries) {
  const testing::TempDir dir;
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  testing::ScopedEnv zone("TZ", "UTC");
  // The list is the process's: other cases' sessions may stand in it before these.
  record_completed_session("qbl-dreamer-weekly-9101", "signalled");
  record_completed_session("qbl-dreamer-weekly-9101", "swept");
  const auto listed = list_completed_sessions();
  const auto is_ours = [](const CompletedSession& c) { return c.session == "qbl-dreamer-weekly-9101"; };
  EXPECT_EQ(std::ranges::count_if(listed, is_ours), 1);
  ASSERT_NE(std::ranges::find_if(listed, is_ours), listed.end());
  EXPECT_EQ(std::ranges::find_if(listed, is_ours)->reason, "signalled");
  for (int i = 0; i < 33; ++i)
    record_completed_session("qbl-dreamer-daily-" + std::to_string(i + 100), "swept");
  const auto queue = list_completed_sessions();
  ASSERT_EQ(queue.size(), 32u);
  EXPECT_EQ(queue.front().session, "qbl-dreamer-daily-101");
  EXPECT_TRUE(queue.front().at.ends_with("+00:00"));
  EXPECT_EQ(completed_session_json(queue.front()).dump().rfind("{\"session\":", 0), 0u);

  EXPECT_EQ(session_status_line("qbl-dreamer-monthly-2025-03--household-v6efd14a7-1772348700"),
            "- monthly · map `household` · started 2026-03-01 07:05 "
            "(qbl-dreamer-monthly-2025-03--household-v6efd14a7-1772348700)");
  EXPECT_EQ(session_status_line("qbl-dreamer-monthly-2025-03-1772348700"),
            "- monthly · period 2025-03 · started 2026-03-01 07:05 (qbl-dreamer-monthly-2025-03-1772348700)");
  EXPECT_EQ(session_status_line("qbl-dreamer-map_scan-1772348700"),
            "- growth-round · every map · started 2026-03-01 07:05 (qbl-dreamer-map_scan-1772348700)");
  EXPECT_EQ(session_status_line("qbl-dreamer-daily-120"),
            "- daily · no map or period · started 1970-01-01 00:02, finishing (qbl-dreamer-daily-120)");
  ASSERT_TRUE(session_own_dir("qbl-dreamer-weekly-1772348700"));
  std::ofstream(*completion_sentinel_path("qbl-dreamer-weekly-1772348700")) << "";
  EXPECT_EQ(
      session_status_line("qbl-dreamer-weekly-1772348700"),
      "- weekly · no map or period · started 2026-03-01 07:05, finishing (qbl-dreamer-weekly-1772348700)");
  EXPECT_EQ(session_status_line("qbl-troubleshoot-1"), std::nullopt);

  EXPECT_EQ(round_session_entries(
                {"qbl-troubleshoot-1", "qbl-dreamer-monthly-2025-03--household-v6efd14a7-1772348700"})
                .dump(),
            R"([{"session":"qbl-troubleshoot-1","cadence":null,"period":null,"map":null,"spawned_at":null},)"
            R"({"session":"qbl-dreamer-monthly-2025-03--household-v6efd14a7-1772348700","cadence":"monthly",)"
            R"("period":"2025-03","map":"household","spawned_at":1772348700}])");
}

}  // namespace
}  // namespace tavrin::integrations::agents
