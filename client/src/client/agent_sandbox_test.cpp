#include "client/agent_sandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "client/person_stamp.h"
#include "client/private_folder_test_support.h"
#include "platform/network_launcher.h"
#include "platform/sandbox_plan.h"

namespace tavrin::client {
namespace {

namespace fs = std::filesystem;

// A plan's line without the mode bubblewrap gives a tmpfs or a copy ("covered 0700 /x" reads
// "covered /x"): modes follow the disk, the rows do not.
std::string shape(const std::string& line) {
  std::string out;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t space = line.find(' ', at);
    const std::string word = line.substr(at, space == std::string::npos ? std::string::npos : space - at);
    const bool mode = word.size() == 4 &&
                      std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '7'; });
    if (!mode) out += (out.empty() ? "" : " ") + word;
    if (space == std::string::npos) break;
    at = space + 1;
  }
  return out;
}

class AgentRunSandboxTest : public PrivateFolderTest {
 protected:
  void SetUp() override {
    PrivateFolderTest::SetUp();
    for (const char* name :
         {"CLAUDE_CONFIG_DIR", "CODEX_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "TV_CONFIG_DIR", "TMPDIR",
          "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "TMUX", "QUOBEL_LANDLOCK_ABI"}) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::unsetenv(name);
    }
    root_ = fs::canonical(scratch_.path());
    for (const char* folder :
         {"home/.claude", "home/.npm", "vault/Notes", "vault/.quobel", "vault/.git/objects",
          "vault/.git/refs", "node", "exports", "run/sessions/own", "store"})
      fs::create_directories(root_ / folder);
    for (const char* file : {"home/.claude.json", "vault/.git/config", "vault/.git/HEAD"})
      std::ofstream(root_ / file) << "x";
  }

  SandboxFacts facts() const {
    SandboxFacts facts = login_sandbox_facts((root_ / "home").string(), root_ / "former/closed-folders.json");
    facts.vault = root_ / "vault";
    facts.node_runtime = root_ / "node";
    facts.exports = root_ / "exports";
    facts.session_files = root_ / "run/sessions";
    facts.engine_homes = engine_homes_in(root_ / "data");
    facts.person_engines = person_engine_folders(root_ / "home", root_ / "data");
    facts.round_space_bytes = 16 << 20;
    return facts;
  }

  std::vector<std::string> plan_shapes(SandboxedRun run, std::vector<fs::path> own = {},
                                       const std::optional<SandboxFacts>& given = std::nullopt,
                                       bool installs_engine = false,
                                       std::optional<EngineHomeUse> use = std::nullopt) const {
    SandboxRequest request;
    request.run = run;
    request.working_folder = root_ / "vault";
    request.own_places = std::move(own);
    request.installs_engine = installs_engine;
    request.engine_home = use;
    const platform::AgentSandbox sandbox = agent_run_sandbox(request, given ? *given : facts());
    // What the builder makes before it plans (the read-only folders that are missing).
    EXPECT_TRUE(platform::make_read_only_files(sandbox));
    std::vector<std::string> out;
    for (const std::string& line :
         platform::sandbox_plan_lines(platform::plan_sandbox(sandbox, request.working_folder)))
      out.push_back(shape(line));
    return out;
  }

  fs::path root_;
};

// What each run may write besides its working folder, and who watches it: one row a run. Every
// run has the vault's settings read-only, its .git read-only (unless the request brings the
// session's own repository), and the private folder covered. Only the person's session writes
// the exports folder (a run nobody watches exports into its own /tmp); a run nobody watches has
// its private folders bounded; the engine's runs without a terminal (the review pass) only read
// the vault they work in.
TEST_F(AgentRunSandboxTest, EachRunGetsItsRows) {
  struct Row {
    SandboxedRun run;
    bool watched, engine, node, exports, sessions, writes_work;
  };
  const Row rows[] = {
      {SandboxedRun::round, false, true, false, false, true, true},
      {SandboxedRun::person_session, true, true, false, true, true, true},
      {SandboxedRun::step_session, true, true, false, false, false, true},
      {SandboxedRun::engine_run, false, true, false, false, false, false},
      {SandboxedRun::package_install, false, true, true, false, false, true},
      {SandboxedRun::messaging_import, false, false, false, false, false, true},
  };
  const std::string r = root_.string();
  const std::string private_folder = person_stamp_key_path().parent_path().string();
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.run));
    const auto lines = plan_shapes(row.run, {root_ / "store", root_ / "missing"});
    auto has = [&](const std::string& line) {
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_EQ(person_watches(row.run), row.watched);
    EXPECT_EQ(has("unattended"), !row.watched);
    // The engine works in the app's own homes, named for it whatever this program's
    // environment says; the person's own engine folders are never writable.
    // Each kind of run has homes of its own, and writes no other kind's; what the app installed
    // only an install writes.
    const std::string kind(engine_home_kind_name(engine_home_kind(row.run)));
    for (std::string_view other : {"round", "attended", "steps", "check"}) {
      const bool own = row.engine && other == kind;
      EXPECT_EQ(has("writable " + r + "/data/Quobel/engines/claude/" + std::string(other)), own) << other;
      EXPECT_EQ(has("writable " + r + "/data/Quobel/engines/codex/" + std::string(other)), own) << other;
      EXPECT_EQ(has("writable " + r + "/data/Quobel/engines/npm/" + std::string(other)), own) << other;
    }
    EXPECT_EQ(has("set CLAUDE_CONFIG_DIR=" + r + "/data/Quobel/engines/claude/" + kind), row.engine);
    EXPECT_EQ(has("set CODEX_HOME=" + r + "/data/Quobel/engines/codex/" + kind), row.engine);
    EXPECT_EQ(has("writable " + r + "/data/Quobel/engines/programs"),
              row.run == SandboxedRun::package_install);
    EXPECT_FALSE(has("writable " + r + "/home/.claude"));
    EXPECT_FALSE(has("writable " + r + "/home/.claude.json"));
    EXPECT_FALSE(has("writable " + r + "/data/Quobel/engines/sign-in/claude")) << "the held sign-in";
    // The vault's folders that programs outside read as settings or run.
    // (Where the run only reads the vault, all of it is read-only already.)
    for (const char* place : {".obsidian", ".claude", ".mcp.json", ".codex", ".vscode"})
      EXPECT_EQ(has("read-only " + r + "/vault/" + place), row.writes_work) << place;
    EXPECT_EQ(has("writable " + r + "/node"), row.node);
    EXPECT_EQ(has("writable " + r + "/exports"), row.exports);
    EXPECT_EQ(has("writable " + r + "/vault"), row.writes_work);
    EXPECT_EQ(has("tmpfs /tmp (16777216 bytes)"), !row.watched);
    EXPECT_EQ(has("tmpfs /tmp"), row.watched);
    // Common to every run.
    EXPECT_TRUE(has("writable " + r + "/store")) << "the run's own place";
    EXPECT_FALSE(has("writable " + r + "/missing")) << "only what exists";
    EXPECT_EQ(has("read-only " + r + "/vault/.quobel"), row.writes_work);
    EXPECT_TRUE(has("read-only " + r + "/vault/.git")) << "no run has a repository of its own unasked";
    EXPECT_TRUE(has("covered " + private_folder)) << private_folder;
    EXPECT_TRUE(has("chdir " + r + "/vault"));
    EXPECT_FALSE(has("writable " + r + "/home")) << "the home is never writable whole";
  }
}

// A session in tmux with a repository of its own: the vault's .git is that repository, writable,
// with what the service wrote read-only; nothing of the person's .git (its objects included) is
// in sight. Without one (or for a .git that is a file) it is read-only.
TEST_F(AgentRunSandboxTest, TheRepositoryRows) {
  const std::string r = root_.string();
  const fs::path own = root_ / "run/sessions/s.git";
  for (const char* folder : {"objects", "hooks", "info", "vault-objects"})
    fs::create_directories(own / folder);
  std::ofstream(own / "config") << "x";
  struct Row {
    const char* what;
    std::optional<fs::path> own;
    std::vector<std::string> git_lines;  // the plan's lines for the .git folder, in order
  };
  const Row rows[] = {
      {"its own repository",
       own,
       {"repository " + r + "/vault/.git <- " + own.string(),
        "git-read-only " + r + "/vault/.git/config <- " + own.string() + "/config",
        "git-read-only " + r + "/vault/.git/hooks <- " + own.string() + "/hooks",
        "git-read-only " + r + "/vault/.git/info <- " + own.string() + "/info"}},
      {"none", std::nullopt, {"read-only " + r + "/vault/.git"}},
      {"one that is gone", root_ / "run/sessions/gone.git", {"read-only " + r + "/vault/.git"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SandboxRequest request;
    request.run = SandboxedRun::round;
    request.working_folder = root_ / "vault/Notes";
    request.own_repository = row.own;
    std::vector<std::string> git_lines;
    for (const std::string& line : platform::sandbox_plan_lines(
             platform::plan_sandbox(agent_run_sandbox(request, facts()), request.working_folder)))
      if (line.find(r + "/vault/.git") != std::string::npos) git_lines.push_back(shape(line));
    EXPECT_EQ(git_lines, row.git_lines);
  }

  // A ".git" file (a linked work tree's) names the repository git outside works in: read-only.
  fs::remove_all(root_ / "vault/.git");
  std::ofstream(root_ / "vault/.git") << "gitdir: " << r << "/elsewhere\n";
  SandboxRequest request;
  request.working_folder = root_ / "vault";
  request.own_repository = own;
  const auto lines = platform::sandbox_plan_lines(
      platform::plan_sandbox(agent_run_sandbox(request, facts()), request.working_folder));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "read-only " + r + "/vault/.git"), lines.end());
}

// The launch scripts of every session lie in the private runtime folder: bound back read-only for
// the sessions in tmux only, whose own folder is writable.
TEST_F(AgentRunSandboxTest, TheSessionFilesAreInSightForTmuxSessionsOnly) {
  ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
  const std::string r = root_.string();
  struct Row {
    SandboxedRun run;
    std::vector<fs::path> own;
    bool in_sight;
  };
  const Row rows[] = {{SandboxedRun::round, {root_ / "run/sessions/own"}, true},
                      {SandboxedRun::person_session, {root_ / "run/sessions/own"}, true},
                      {SandboxedRun::engine_run, {}, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.run));
    const auto lines = plan_shapes(row.run, row.own);
    auto has = [&](const std::string& line) {
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("tmpfs " + r + "/run" + (person_watches(row.run) ? "" : " (16777216 bytes)")))
        << "the runtime folder is the session's own";
    EXPECT_EQ(has("kept " + r + "/run/sessions"), row.in_sight);
    EXPECT_EQ(has("writable " + r + "/run/sessions/own"), row.in_sight);
  }
}

// The network of each run: its own for every run of an engine or for one (the proxy admitting
// the package registry too where it installs one), bridged to the service's API and Ollama where
// the program has their doors open; the machine's for the messaging programs, and for every run
// where the program holds no doors.
TEST_F(AgentRunSandboxTest, EachRunGetsItsNetwork) {
  SandboxFacts networked = facts();
  networked.network = SandboxNetworkFacts{root_ / "doors", 21440, 21434, {9222}};
  const std::string proxy = "setenv HTTPS_PROXY=http://127.0.0.1:3128";
  const std::string engine = "bridge 3128 /tmp/.quobel-network/engine-proxy.sock";
  const std::string install = "bridge 3128 /tmp/.quobel-network/install-proxy.sock";
  struct Row {
    SandboxedRun run;
    bool installs;
    std::vector<std::string> want;
    std::vector<std::string> never;
  };
  const std::vector<std::string> own = {"network own",
                                        "doors /tmp/.quobel-network <- " + (root_ / "doors").string(),
                                        "bridge 21440 /tmp/.quobel-network/api.sock",
                                        "bridge 21434 /tmp/.quobel-network/ollama.sock",
                                        "connect 9222",
                                        proxy,
                                        "setenv NO_PROXY=localhost,127.0.0.1,::1"};
  auto with = [](std::vector<std::string> lines, const std::string& more) {
    lines.push_back(more);
    return lines;
  };
  const Row rows[] = {
      {SandboxedRun::round, false, with(own, engine), {install, "network host"}},
      {SandboxedRun::person_session, false, with(own, engine), {install}},
      {SandboxedRun::step_session, false, with(own, engine), {install}},
      {SandboxedRun::step_session, true, with(own, install), {engine}},
      {SandboxedRun::engine_run, false, with(own, engine), {install}},
      {SandboxedRun::package_install, false, with(own, install), {engine}},
      {SandboxedRun::messaging_import, false, {"network host"}, {"network own", proxy, engine, install}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.run));
    const auto lines = plan_shapes(row.run, {}, networked, row.installs);
    for (const std::string& line : row.want)
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    for (const std::string& line : row.never)
      EXPECT_EQ(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }

  // The proxy keeps clear of the service's port; no API door, no API bridge.
  networked.network = SandboxNetworkFacts{root_ / "doors", 3128, std::nullopt, {}};
  const auto clear = plan_shapes(SandboxedRun::round, {}, networked);
  for (const std::string& line : {std::string("bridge 3129 /tmp/.quobel-network/engine-proxy.sock"),
                                  std::string("bridge 3128 /tmp/.quobel-network/api.sock"),
                                  std::string("setenv HTTPS_PROXY=http://127.0.0.1:3129")})
    EXPECT_NE(std::find(clear.begin(), clear.end(), line), clear.end()) << line;
  const auto without = plan_shapes(SandboxedRun::round, {}, facts());
  EXPECT_NE(std::find(without.begin(), without.end(), "network host"), without.end());

  // A way in (Codex's sign-in callback) makes the session's doors its own to write in.
  networked.network = SandboxNetworkFacts{root_ / "doors/signin", std::nullopt, std::nullopt, {}, {41455}};
  const auto signin = plan_shapes(SandboxedRun::step_session, {}, networked);
  for (const std::string& line : {"doors rw /tmp/.quobel-network <- " + (root_ / "doors/signin").string(),
                                  std::string("inbound 41455 /tmp/.quobel-network/in-41455.sock")})
    EXPECT_NE(std::find(signin.begin(), signin.end(), line), signin.end()) << line;
}

// Where Landlock cannot fence named unix sockets, the null device lies over each that listens.
TEST_F(AgentRunSandboxTest, WithoutTheUnixSocketFenceTheListeningSocketsAreCovered) {
  const fs::path socket = root_ / "home" / "app.sock";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  SandboxFacts networked = facts();
  networked.network = SandboxNetworkFacts{root_ / "doors", std::nullopt, std::nullopt};
  auto covered = [&] {
    const auto lines = plan_shapes(SandboxedRun::round, {}, networked);
    return std::find(lines.begin(), lines.end(), "closed " + socket.string()) != lines.end();
  };
  if (platform::landlock_fences_unix_sockets()) {
    EXPECT_FALSE(covered()) << "Landlock fences it";
  }
  ::setenv("QUOBEL_LANDLOCK_ABI", "4", 1);
  EXPECT_TRUE(covered());
  ::unsetenv("QUOBEL_LANDLOCK_ABI");
  ::close(fd);
}

// The hosts of the engines' proxies, and the test's own in their place.
TEST(EngineProxyHosts, EachEnginesHostsAndTheRegistryForAnInstall) {
  const char* old = std::getenv("QUOBEL_ENGINE_HOSTS");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::unsetenv("QUOBEL_ENGINE_HOSTS");
  auto has = [](const std::vector<std::string>& hosts, const char* host) {
    return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
  };
  const auto claude = engine_proxy_hosts(models::AgentHarnessKind::claude, false);
  const auto codex = engine_proxy_hosts(models::AgentHarnessKind::codex, true);
  EXPECT_TRUE(has(claude, "api.anthropic.com:443"));
  EXPECT_FALSE(has(claude, "api.openai.com:443"));
  EXPECT_FALSE(has(claude, "registry.npmjs.org:443"));
  // A bucket host that serves anyone's buckets is for the install and update steps only.
  EXPECT_FALSE(has(claude, "storage.googleapis.com:443"));
  EXPECT_FALSE(has(claude, "downloads.claude.ai:443"));
  EXPECT_TRUE(has(engine_proxy_hosts(models::AgentHarnessKind::claude, true), "storage.googleapis.com:443"));
  EXPECT_TRUE(has(codex, "api.openai.com:443"));
  EXPECT_TRUE(has(codex, "registry.npmjs.org:443"));
  EXPECT_FALSE(has(codex, "api.anthropic.com:443"));
  ::setenv("QUOBEL_ENGINE_HOSTS", "127.0.0.2:8080,,127.0.0.2:8081", 1);
  EXPECT_EQ(engine_proxy_hosts(models::AgentHarnessKind::claude, true),
            (std::vector<std::string>{"127.0.0.2:8080", "127.0.0.2:8081"}));
  saved ? ::setenv("QUOBEL_ENGINE_HOSTS", saved->c_str(), 1) : ::unsetenv("QUOBEL_ENGINE_HOSTS");
}

// What the engine does picks its homes: the sign-in step and signing out change the held
// sign-in only, Claude Code's installer gets the programs folder as its home; the person's own
// engine folders and PATH folders stay read-only where a run could otherwise write them, and are
// never made.
TEST_F(AgentRunSandboxTest, TheEngineWorksInTheHomesOfWhatItDoes) {
  const std::string r = root_.string();
  const std::string engines = r + "/data/Quobel/engines";
  ::setenv("CODEX_HOME", (root_ / "vault/codex-of-the-person").c_str(), 1);
  fs::create_directories(root_ / "vault/codex-of-the-person");
  // A folder on the person's PATH that a run could write: what their shells run from.
  const char* path = std::getenv("PATH");
  saved_.emplace_back("PATH", path ? std::optional<std::string>(path) : std::nullopt);
  ::setenv("PATH", (root_ / "vault/tools").string().append(":/usr/bin:/bin").c_str(), 1);
  fs::create_directories(root_ / "vault/tools");
  struct Row {
    EngineHomeUse use;
    bool steps_homes, held_sign_in, programs;
    std::string claude, home;
  };
  const Row rows[] = {
      {EngineHomeUse::work, true, false, false, engines + "/claude/steps", ""},
      {EngineHomeUse::sign_in, false, true, false, engines + "/sign-in/claude", ""},
      {EngineHomeUse::install_claude, true, false, true, engines + "/claude/steps", engines + "/programs"},
      {EngineHomeUse::install_codex, true, false, true, engines + "/claude/steps", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.use));
    const auto lines = plan_shapes(SandboxedRun::step_session, {}, std::nullopt, false, row.use);
    auto has = [&](const std::string& line) {
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_EQ(has("writable " + engines + "/claude/steps"), row.steps_homes);
    EXPECT_FALSE(has("writable " + engines + "/claude/round"));
    EXPECT_EQ(has("writable " + engines + "/sign-in/claude"), row.held_sign_in);
    EXPECT_EQ(has("writable " + engines + "/programs"), row.programs);
    EXPECT_TRUE(has("set CLAUDE_CONFIG_DIR=" + row.claude));
    EXPECT_TRUE(has("set XDG_CACHE_HOME=" + engines + "/cache/steps"));
    EXPECT_FALSE(has("writable " + engines + "/cache/round"));
    EXPECT_EQ(has("set HOME=" + row.home), !row.home.empty());
    EXPECT_TRUE(has("read-only " + r + "/vault/codex-of-the-person"))
        << "the person's own, in a writable place";
    EXPECT_TRUE(has("read-only " + r + "/vault/tools")) << "a folder on the person's PATH";
  }
  EXPECT_FALSE(fs::exists(root_ / "home/.codex")) << "the person's folders are never made";
  EXPECT_FALSE(fs::exists(root_ / "home/.local/bin"));
  EXPECT_TRUE(fs::is_directory(root_ / "data/Quobel/engines/sign-in/codex")) << "the homes are";
}

}  // namespace
}  // namespace tavrin::client
