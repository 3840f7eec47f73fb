#include "platform/agent_sandbox.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/network_launcher.h"
#include "platform/owned_fd.h"
#include "platform/sandbox_plan.h"
#include "platform/scratch_dir.h"
#include "testing/scoped_env.h"

#include <fmt/format.h>

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::platform {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// The options between the fixed head and "--chdir": what the sandbox covers and unsets.
Args covering(const Args& argv) {
  const auto head = std::find(argv.begin(), argv.end(), "--die-with-parent");
  const auto tail = std::find(argv.begin(), argv.end(), "--chdir");
  if (head == argv.end() || tail == argv.end()) return {};
  return Args(head + 1, tail);
}

bool kernel_has_landlock() {
  const char* cap = std::getenv("QUOBEL_LANDLOCK_ABI");
  const std::string saved = cap ? cap : "";
  ::unsetenv("QUOBEL_LANDLOCK_ABI");
  const bool has = landlock_abi() > 5;
  if (cap) ::setenv("QUOBEL_LANDLOCK_ABI", saved.c_str(), 1);
  return has;
}

// Straight beneath /tmp whatever $TMPDIR says: a sandbox binds back only the top folder of /tmp
// that holds a place it works in, so two scratch folders deeper down would see each other.
const fs::path kScratchRoot = "/tmp";

class AgentSandboxTest : public ::testing::Test {
 protected:
  ScratchDir dir_ = ScratchDir(std::string_view("sandbox-test"), kScratchRoot);
  fs::path root_ = fs::canonical(dir_.path());
};

// A folder covered when the plan was made may be gone when bubblewrap runs (another service's
// tmux folder, its server stopping): its cover is dropped, not left to fail the start; every
// other word stays, the command's own words too.
TEST_F(AgentSandboxTest, ACoverOfAFolderGoneSinceThePlanIsDropped) {
  fs::create_directories(root_ / "still/tmux-1000");
  const std::string still = (root_ / "still/tmux-1000").string();
  const std::string gone = (root_ / "gone/tmux-1000").string();
  const Args argv = {
      "/usr/bin/bwrap", "--ro-bind", "/",       "/",    "--perms",      "0700", "--tmpfs",      gone,
      "--remount-ro",   gone,        "--perms", "0700", "--tmpfs",      still,  "--remount-ro", still,
      "--perms",        "0700",      "--tmpfs", gone,   "--chdir",      "/",    "--",           "sh",
      "--perms",        "0700",      "--tmpfs", gone,   "--remount-ro", gone};
  const Args expected = {"/usr/bin/bwrap",
                         "--ro-bind",
                         "/",
                         "/",
                         "--perms",
                         "0700",
                         "--tmpfs",
                         still,
                         "--remount-ro",
                         still,
                         "--perms",
                         "0700",
                         "--tmpfs",
                         gone,
                         "--chdir",
                         "/",
                         "--",
                         "sh",
                         "--perms",
                         "0700",
                         "--tmpfs",
                         gone,
                         "--remount-ro",
                         gone};
  EXPECT_EQ(without_vanished_covers(argv), expected)
      << "only a whole cover of a missing folder goes, and nothing after \"--\"";
}

TEST_F(AgentSandboxTest, CoversWhatExistsUnderItsLinkFreePathOnce) {
  fs::create_directories(root_ / "vault/Notes");
  fs::create_directories(root_ / "vault/deep/closed");
  fs::create_directories(root_ / "home/.ssh");
  fs::create_directories(root_ / "home/.claude");
  fs::create_directories(root_ / "real-keys");
  fs::create_directory_symlink(root_ / "real-keys", root_ / "home/.gnupg");
  std::ofstream(root_ / "bus") << "";
  std::ofstream(root_ / "vault/list.json") << "[]";
  std::ofstream(root_ / "home/.ssh/list.json") << "[]";
  std::ofstream(root_ / "home/.claude.json") << "{}";
  fs::create_symlink(root_ / "vault/list.json", root_ / "linked-list.json");
  AgentSandbox sandbox;
  sandbox.program = "/usr/bin/bwrap";
  sandbox.empty_folders = {root_ / "home/.ssh", root_ / "home/.gnupg",
                           root_ / "missing",   root_ / "home/.ssh/",
                           root_ / "bus",       root_ / "vault/deep/closed",
                           "relative/folder",   root_};  // a file and the folder of the vault
  sandbox.closed_files = {root_ / "bus", root_ / "gone.sock", root_ / "home/.ssh"};
  sandbox.unset_env = {"TMUX"};
  // Read-only over itself only where the session could write it, under its real path once, not
  // what is closed, not a folder that holds the working folder.
  sandbox.read_only_files = {root_ / "linked-list.json",    root_ / "vault/list.json",
                             root_ / "home/.ssh/list.json", root_ / "bus",
                             root_ / "missing.json",        root_ / "vault"};
  // The engine's folders; one that holds the home is never writable, nor is a missing one, nor
  // one a closed folder holds (its bind would bring it back into sight).
  fs::create_directories(root_ / "home/.ssh/engine");
  sandbox.writable_folders = {root_ / "home/.claude", root_ / "home/.claude.json", root_ / "home/missing",
                              root_, root_ / "home/.ssh/engine"};
  sandbox.never_writable = {root_ / "home"};
  const Args argv = sandboxed_argv(sandbox, root_ / "vault/Notes/..", {"/bin/sh", "-i"});
  EXPECT_EQ(Args(argv.begin(), argv.begin() + 14),
            (Args{"/usr/bin/bwrap", "--ro-bind", "/", "/", "--dev", "/dev", "--unshare-pid", "--unshare-user",
                  "--disable-userns", "--cap-drop", "ALL", "--proc", "/proc", "--die-with-parent"}));
  auto mode = [](const fs::path& p) {
    return fmt::format("{:04o}", static_cast<unsigned>(fs::status(p).permissions()) & 07777);
  };
  const std::string r = root_.string();
  // Outer mounts first; the folder on the way to a cover in a writable place is a mount point of
  // its own.
  const Args want = {"--bind",
                     r + "/vault",
                     r + "/vault",
                     "--perms",
                     mode(root_ / "real-keys"),
                     "--tmpfs",
                     r + "/real-keys",
                     "--remount-ro",
                     r + "/real-keys",
                     "--ro-bind",
                     "/dev/null",
                     r + "/bus",
                     "--bind",
                     r + "/home/.claude",
                     r + "/home/.claude",
                     "--bind",
                     r + "/home/.claude.json",
                     r + "/home/.claude.json",
                     "--bind",
                     r + "/vault/deep",
                     r + "/vault/deep",
                     "--perms",
                     mode(root_ / "home/.ssh"),
                     "--tmpfs",
                     r + "/home/.ssh",
                     "--remount-ro",
                     r + "/home/.ssh",
                     "--ro-bind",
                     r + "/vault/list.json",
                     r + "/vault/list.json",
                     "--perms",
                     mode(root_ / "vault/deep/closed"),
                     "--tmpfs",
                     r + "/vault/deep/closed",
                     "--remount-ro",
                     r + "/vault/deep/closed",
                     "--ro-bind",
                     "/dev/null",
                     std::string(kSandboxMarker),
                     "--unsetenv",
                     "TMUX"};
  EXPECT_EQ(covering(argv), want);
  EXPECT_EQ(Args(argv.end() - 5, argv.end()), (Args{"--chdir", r + "/vault", "--", "/bin/sh", "-i"}));
  // What it keeps with no mount, for a rule made from the plan: what is not there yet, and the
  // spelling through a link of what is (its mount is at the link-free path).
  EXPECT_THAT(plan_sandbox(sandbox, root_ / "vault").kept_unmounted,
              ::testing::ElementsAre(root_ / "home/.gnupg", root_ / "missing", root_ / "gone.sock",
                                     root_ / "linked-list.json", root_ / "missing.json"));

  // A working folder that holds the home is read-only.
  const Args in_home = sandboxed_argv(sandbox, root_, {"/bin/sh"});
  EXPECT_EQ(std::find(in_home.begin(), in_home.end(), r), in_home.end() - 3) << "only its --chdir";

  // The launcher starts it, and an unattended round gets its marker.
  sandbox.launcher = "/usr/bin/quobeld";
  sandbox.unattended = true;
  const Args marked = sandboxed_argv(sandbox, root_ / "vault", {"/bin/sh"});
  EXPECT_EQ(Args(marked.begin(), marked.begin() + 4),
            (Args{"/usr/bin/quobeld", std::string(kScopeLauncherArgument), "--", "/usr/bin/bwrap"}));
  const auto marker = std::find(marked.begin(), marked.end(), std::string(kUnattendedRoundMarker));
  ASSERT_NE(marker, marked.end());
  EXPECT_EQ(Args(marker - 2, marker + 1),
            (Args{"--ro-bind", "/dev/null", std::string(kUnattendedRoundMarker)}));
}

// The repository's .git: the session's own repository bound writable in its place, its
// settings, hooks and excludes read-only, and nothing of the vault's store (even where a folder
// once named for it is there); a part of it that is a link is none of the service's and stays
// out. Without one, .git is read-only as it is.
TEST_F(AgentSandboxTest, TheGitFolderIsTheSessionsOwnRepository) {
  const fs::path git = root_ / "vault/.git";
  const fs::path own = root_ / "sessions/s.git";
  for (const fs::path& folder :
       {git / "objects", git / "refs", own / "objects", own / "hooks", own / "info", own / "vault-objects"})
    fs::create_directories(folder);
  std::ofstream(git / "config") << "the person's";
  std::ofstream(root_ / "elsewhere") << "x";
  fs::create_symlink(root_ / "elsewhere", own / "config");
  AgentSandbox sandbox;
  sandbox.program = "/usr/bin/bwrap";
  sandbox.git_folder = git;
  const std::string g = git.string();
  const std::string v = (root_ / "vault").string();
  EXPECT_EQ(covering(sandboxed_argv(sandbox, root_ / "vault", {"/bin/sh"})),
            (Args{"--bind", v, v, "--ro-bind", g, g, "--ro-bind", "/dev/null", std::string(kSandboxMarker)}));

  sandbox.own_repository = own;
  const std::string o = own.string();
  const Args argv = sandboxed_argv(sandbox, root_ / "vault", {"/bin/sh"});
  EXPECT_EQ(argv.front(), "/usr/bin/bwrap") << "nothing handed in";
  EXPECT_EQ(covering(argv),
            (Args{"--bind", v, v, "--bind", o, g, "--ro-bind", o + "/hooks", g + "/hooks", "--ro-bind",
                  o + "/info", g + "/info", "--ro-bind", "/dev/null", std::string(kSandboxMarker)}));
}

// A private folder is an empty tmpfs with the first folder on the way to each place the session
// works in bound back read-only, and its writable places bound back writable; what lies in a
// private folder and is not bound back is neither covered nor pinned; $TMPDIR that the session
// cannot write is unset.
TEST_F(AgentSandboxTest, PrivateFoldersKeepWhatTheSessionWorksIn) {
  for (const char* folder : {"tmp/scratch/vault", "tmp/scratch/home/.ssh", "tmp/scratch/home/.claude",
                             "tmp/other/.ssh", "run/sessions/own", "run/keyring"})
    fs::create_directories(root_ / folder);
  AgentSandbox sandbox;
  sandbox.program = "/usr/bin/bwrap";
  sandbox.private_folders = {root_ / "tmp", root_ / "run"};
  sandbox.work_folders = {root_ / "tmp/scratch/home", root_ / "run/sessions"};
  sandbox.writable_folders = {root_ / "tmp/scratch/home/.claude", root_ / "run/sessions/own"};
  sandbox.empty_folders = {root_ / "tmp/scratch/home/.ssh", root_ / "tmp/other/.ssh", root_ / "run/keyring"};
  sandbox.temp_folder = root_ / "tmp/scratch/home";
  const Args argv = sandboxed_argv(sandbox, root_ / "tmp/scratch/vault", {"/bin/sh"});
  const Args covers = covering(argv);
  auto position = [&](std::initializer_list<std::string> run) {
    const Args wanted(run);
    const auto at = std::search(covers.begin(), covers.end(), wanted.begin(), wanted.end());
    return at == covers.end() ? -1 : static_cast<int>(at - covers.begin());
  };
  const std::string r = root_.string();
  const int tmp = position({"--tmpfs", r + "/tmp"});
  const int scratch = position({"--ro-bind", r + "/tmp/scratch", r + "/tmp/scratch"});
  const int vault = position({"--bind", r + "/tmp/scratch/vault", r + "/tmp/scratch/vault"});
  const int ssh = position({"--tmpfs", r + "/tmp/scratch/home/.ssh"});
  EXPECT_GE(tmp, 0);
  EXPECT_GT(scratch, tmp) << "bound back read-only after the tmpfs";
  EXPECT_GT(vault, scratch) << "the working folder writable";
  EXPECT_GT(ssh, scratch) << "covered after it is bound back";
  EXPECT_GT(position({"--bind", r + "/tmp/scratch/home/.claude", r + "/tmp/scratch/home/.claude"}), scratch);
  EXPECT_GT(position({"--ro-bind", r + "/run/sessions", r + "/run/sessions"}),
            position({"--tmpfs", r + "/run"}));
  EXPECT_GT(position({"--bind", r + "/run/sessions/own", r + "/run/sessions/own"}),
            position({"--ro-bind", r + "/run/sessions", r + "/run/sessions"}));
  EXPECT_GE(position({"--unsetenv", "TMPDIR"}), 0) << "a read-only $TMPDIR";
  for (const char* hidden : {"/tmp/other/.ssh", "/tmp/other", "/run/keyring", "/tmp/scratch/home"})
    EXPECT_EQ(std::find(covers.begin(), covers.end(), r + hidden), covers.end()) << hidden;
}

TEST_F(AgentSandboxTest, TheLoginsSecretsAndTheirVariables) {
  using testing::ScopedEnv;
  const std::string uid = std::to_string(::getuid());
  ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
  ScopedEnv keyring("GNOME_KEYRING_CONTROL", "/run/user/1000/keyring-x");
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS",
                "unix:path=/run/a%20bus,guid=12;tcp:host=localhost;unix:abstract=/tmp/dbus-1");
  ScopedEnv tmux_tmpdir("TMUX_TMPDIR", "/var/tmux");
  ScopedEnv tmux("TMUX", "/srv/sockets/tmux-1000/default,123,0");
  ScopedEnv landlock("QUOBEL_LANDLOCK_ABI", std::nullopt);
  ScopedEnv xauthority("XAUTHORITY", "/run/user/1000/xauth_abc");
  ScopedEnv home("HOME", "/home/ana");
  ScopedEnv tmpdir("TMPDIR", "/home/ana/tmp");
  // Only a program that serves as the launcher (its main asked) names itself as one.
  AgentSandbox unserved;
  close_login_secrets(unserved);
  EXPECT_TRUE(unserved.launcher.empty());
  char name[] = "quobeld";
  char* args[] = {name, nullptr};
  EXPECT_FALSE(sandbox_launcher_main(1, args));
  AgentSandbox sandbox;
  close_login_secrets(sandbox);
  auto has = [](const std::vector<fs::path>& list, const fs::path& p) {
    return std::find(list.begin(), list.end(), p) != list.end();
  };
  for (const fs::path& folder :
       {fs::path("/run/user/1000/keyring"), fs::path("/run/user/1000/keyring-x"),
        fs::path("/var/tmux/tmux-" + uid), fs::path("/tmp/tmux-" + uid), fs::path("/srv/sockets/tmux-1000")})
    EXPECT_TRUE(has(sandbox.empty_folders, folder)) << folder;
  // The bus's sockets and the X cookie.
  EXPECT_EQ(sandbox.closed_files,
            (std::vector<fs::path>{"/run/user/1000/bus", "/run/a bus", "/run/user/1000/xauth_abc",
                                   "/home/ana/.Xauthority"}));
  for (const fs::path& folder : {fs::path("/run/user/1000"), fs::path("/tmp"), fs::path("/run/user/" + uid)})
    EXPECT_TRUE(has(sandbox.private_folders, folder)) << folder;
  EXPECT_EQ(sandbox.unset_env,
            (Args{"DBUS_SESSION_BUS_ADDRESS", "GNOME_KEYRING_CONTROL", "TMUX", "TMUX_PANE"}));
  EXPECT_TRUE(has(sandbox.private_folders, "/var/tmp"));
  EXPECT_EQ(sandbox.temp_folder, fs::path("/home/ana/tmp")) << "the plan's one view of $TMPDIR";
  EXPECT_TRUE(has(sandbox.never_writable, "/"));
  EXPECT_EQ(sandbox.launcher.empty(), landlock_abi() < 6);
  if (!sandbox.launcher.empty()) {
    EXPECT_FALSE(agent_sandbox_gap(sandbox)) << "scoped away";
  }

  // A kernel without the scoping leaves the abstract bus open: a reason; a bus on a path is none.
  ::setenv("QUOBEL_LANDLOCK_ABI", "5", 1);
  AgentSandbox older;
  close_login_secrets(older);
  EXPECT_TRUE(older.launcher.empty());
  const auto gap = agent_sandbox_gap(older);
  ASSERT_TRUE(gap);
  EXPECT_THAT(*gap, HasSubstr("an abstract unix socket")) << *gap;
  if (kernel_has_landlock()) {
    EXPECT_THAT(*gap, HasSubstr("Landlock ABI 5 only")) << *gap;
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus", 1);
  EXPECT_FALSE(agent_sandbox_gap(older));
}

TEST_F(AgentSandboxTest, TheProbeSaysWhyItCannotRun) {
  AgentSandbox missing;
  missing.program = (root_ / "no-bwrap").string();
  auto absent = probe_agent_sandbox(missing, root_);
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().is(ErrorKind::unavailable));
  EXPECT_EQ(absent.error().to_string(), "bubblewrap is not installed (" + missing.program +
                                            " is missing): install the Debian package bubblewrap (sudo apt "
                                            "install bubblewrap)");

  const fs::path refused = root_ / "bwrap";
  std::ofstream(refused) << "#!/bin/sh\necho 'bwrap: No permissions to creating new namespace' >&2\nexit 1\n";
  fs::permissions(refused, fs::perms::owner_all);
  AgentSandbox broken;
  broken.program = refused.string();
  auto failed = probe_agent_sandbox(broken, root_);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is(ErrorKind::unavailable));
  EXPECT_EQ(failed.error().to_string(), "bubblewrap (" + refused.string() +
                                            ") cannot make the agents' sandbox on this machine: bwrap: No "
                                            "permissions to creating new namespace");

  // A network of its own needs this program to start it and socat for its bridges.
  AgentSandbox networked;
  networked.program = "/bin/true";
  networked.network.kind = SandboxNetworkKind::own;
  networked.network.launch.bridges = {{3128, "/tmp/.quobel-network/engine-proxy.sock"}};
  auto no_launcher = probe_agent_sandbox(networked, root_);
  ASSERT_FALSE(no_launcher);
  EXPECT_TRUE(no_launcher.error().is(ErrorKind::unavailable));
  EXPECT_EQ(no_launcher.error().to_string(),
            "this program cannot find its own file to start the session's network of its own");
  networked.network.launcher = "/bin/true";
  const char* socat = std::getenv("QUOBEL_SOCAT");
  const std::optional<std::string> saved = socat ? std::optional<std::string>(socat) : std::nullopt;
  ::setenv("QUOBEL_SOCAT", (root_ / "no-socat").c_str(), 1);
  auto no_socat = probe_agent_sandbox(networked, root_);
  saved ? ::setenv("QUOBEL_SOCAT", saved->c_str(), 1) : ::unsetenv("QUOBEL_SOCAT");
  ASSERT_FALSE(no_socat);
  EXPECT_EQ(no_socat.error().to_string(), "socat is not installed (" + (root_ / "no-socat").string() +
                                              " is missing), and the session's network of its own needs it: "
                                              "install the Debian package socat (sudo apt install socat)");
}

// A network of its own: a namespace made, the doors' folder bound in after every other mount
// (inside the private /tmp), the proxy's address set, and the command started by the network
// launcher with its bridges.
TEST_F(AgentSandboxTest, ANetworkOfItsOwnIsRenderedWithItsLauncher) {
  fs::create_directories(root_ / "doors");
  fs::create_directories(root_ / "vault");
  AgentSandbox sandbox;
  sandbox.program = "/usr/bin/bwrap";
  sandbox.private_folders = {"/tmp"};
  sandbox.network.kind = SandboxNetworkKind::own;
  sandbox.network.doors = root_ / "doors";
  sandbox.network.launcher = "/opt/quobel/quobeld";
  sandbox.network.launch.bridges = {{3128, "/tmp/.quobel-network/engine-proxy.sock"},
                                    {21440, "/tmp/.quobel-network/api.sock"}};
  sandbox.network.launch.connect_ports = {9222};
  sandbox.network.env = {{"HTTPS_PROXY", "http://127.0.0.1:3128"}};
  const SandboxPlan plan = plan_sandbox(sandbox, root_ / "vault");
  const auto lines = sandbox_plan_lines(plan);
  for (const std::string& line :
       {"doors " + std::string(kNetworkDoorsInside) + " <- " + (root_ / "doors").string(),
        std::string("network own"), std::string("bridge 3128 /tmp/.quobel-network/engine-proxy.sock"),
        std::string("bridge 21440 /tmp/.quobel-network/api.sock"), std::string("connect 9222"),
        std::string("setenv HTTPS_PROXY=http://127.0.0.1:3128")})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  const auto argv = bwrap_argv(plan, {"/bin/bash"});
  const auto at = [&](std::vector<std::string> words) {
    return std::search(argv.begin(), argv.end(), words.begin(), words.end()) - argv.begin();
  };
  EXPECT_LT(at({"--unshare-net"}), at({"--tmpfs", "/tmp"}));
  EXPECT_LT(at({"--tmpfs", "/tmp"}),
            at({"--ro-bind", (root_ / "doors").string(), std::string(kNetworkDoorsInside)}));
  EXPECT_LT(at({"--setenv", "HTTPS_PROXY", "http://127.0.0.1:3128"}), at({"--chdir"}));
  const std::vector<std::string> tail = {"--",
                                         "/opt/quobel/quobeld",
                                         std::string(kNetworkLauncherArgument),
                                         "--bridge",
                                         "3128=/tmp/.quobel-network/engine-proxy.sock",
                                         "--bridge",
                                         "21440=/tmp/.quobel-network/api.sock",
                                         "--connect",
                                         "9222",
                                         "--",
                                         "/bin/bash"};
  EXPECT_EQ(std::vector<std::string>(argv.end() - static_cast<long>(tail.size()), argv.end()), tail);

  sandbox.network.kind = SandboxNetworkKind::host;
  const auto host = bwrap_argv(plan_sandbox(sandbox, root_ / "vault"), {"/bin/bash"});
  EXPECT_EQ(std::find(host.begin(), host.end(), "--unshare-net"), host.end());
  EXPECT_EQ(std::find(host.begin(), host.end(), "--setenv"), host.end());
  EXPECT_EQ(host.back(), "/bin/bash");
  EXPECT_EQ(host[host.size() - 2], "--");
}

// The real bubblewrap, where it runs: a closed folder is empty inside and can be neither renamed
// nor unmounted, a read-only file can be neither written, replaced nor removed, the rest of /tmp
// is out of sight while the working folder is read and written as before, no process of the
// outside is in sight, and the unattended marker is there.
TEST_F(AgentSandboxTest, InsideTheRealSandbox) {
  ScratchDir other(std::string_view("sandbox-test-other"), kScratchRoot);
  std::ofstream(other.path() / "theirs") << "theirs";
  AgentSandbox sandbox;
  sandbox.program = bubblewrap_program();
  sandbox.empty_folders = {root_ / "closed"};
  sandbox.closed_files = {root_ / "sock"};
  sandbox.read_only_files = {root_ / "vault/list.json"};
  sandbox.private_folders = {"/tmp", fs::canonical(other.path()).parent_path()};
  sandbox.unattended = true;
  fs::create_directories(root_ / "closed");
  fs::create_directories(root_ / "vault");
  std::ofstream(root_ / "closed/key") << "secret";
  std::ofstream(root_ / "vault/note.md") << "note";
  std::ofstream(root_ / "vault/list.json") << "[]";
  std::ofstream(root_ / "sock") << "socket stand-in";
  if (!probe_agent_sandbox(sandbox, root_ / "vault")) GTEST_SKIP() << "bubblewrap cannot run here";
  ChildSpec spec;
  spec.argv = sandboxed_argv(
      sandbox, root_ / "vault",
      {"sh", "-c",
       "ls -A \"$0\"/closed; cat \"$0\"/closed/key; cat \"$0\"/sock; cat note.md; echo; echo new "
       ">written.md; "
       "echo '[1]' >list.json || echo no write; echo '[2]' >new.json; mv -f new.json list.json || echo no "
       "replace; rm -f list.json || echo no removal; cat list.json; echo; "
       "mv \"$0\"/closed \"$0\"/moved || echo no rename; umount \"$0\"/closed || echo no umount; "
       "cat \"$1\"/theirs || echo no other; test -c " +
           std::string(kUnattendedRoundMarker) +
           " && echo marked; "
           "ls /dev | grep -cE '^(sd|vd|hd|xvd|nvme|loop|mem$|kmem$|port$)'; "
           "cat /proc/[0-9]*/cmdline 2>/dev/null | tr '\\000' ' ' | grep -c 'quobel_platform_test[s]'",
       root_.string(), other.path().string()});
  auto ran = run_child(spec);
  ASSERT_TRUE(ran) << ran.error().to_string();
  // no disk or memory device in the sandbox's /dev, and this test's own process out of sight
  EXPECT_EQ(ran->out,
            "note\nno write\nno replace\nno removal\n[]\nno rename\nno umount\nno other\nmarked\n0\n0\n")
      << ran->err;
  EXPECT_THAT(ran->err, HasSubstr("closed/key: No such file or directory")) << ran->err;
  EXPECT_TRUE(fs::exists(root_ / "vault/written.md"));
  EXPECT_TRUE(fs::exists(root_ / "closed/key")) << "the folder outside is untouched";
  EXPECT_EQ(fs::file_size(root_ / "vault/list.json"), 2u);
  EXPECT_FALSE(in_unattended_round_sandbox()) << "outside, no marker";
}

// The real bubblewrap, where it runs: only the working folder and the writable places take a
// write (the home's own files, a new closed folder and the rest of the file system do not), and
// a commit in the vault works in the session's own repository, borrowing the vault's objects,
// while the person's repository, its settings and hooks stay as they are.
TEST_F(AgentSandboxTest, InsideTheRealSandboxOnlyTheWorkingPlacesWrite) {
  const fs::path vault = root_ / "vault";
  const fs::path home = root_ / "home";
  const fs::path own = root_ / "own.git";
  fs::create_directories(home / ".claude");
  fs::create_directories(root_ / "outside");
  fs::create_directories(vault);
  std::ofstream(home / ".bashrc") << "# the person's\n";
  std::ofstream(vault / "a.md") << "a\n";
  // The session's own repository as the service makes one: the vault's branch as a value, the
  // objects it starts from its own, its settings and hooks its own.
  ChildSpec init;
  init.argv = {"sh", "-c",
               "cd \"$0\" && git init -q && git add a.md && git -c user.name=P -c user.email=p@example.org "
               "commit -qm start && git init -q --bare \"$1\" && git -C \"$1\" config core.bare false && "
               "cp -R .git/objects/. \"$1/objects/\" && "
               "git symbolic-ref HEAD >/dev/null && cp .git/HEAD \"$1/HEAD\" && "
               "echo \"$(git rev-parse HEAD) $(git symbolic-ref HEAD)\" >\"$1/packed-refs\"",
               vault.string(), own.string()};
  auto made = run_child(init);
  if (!made || !made->success()) GTEST_SKIP() << "no git here";
  AgentSandbox sandbox;
  sandbox.program = bubblewrap_program();
  sandbox.writable_folders = {home / ".claude"};
  sandbox.never_writable = {home};
  sandbox.git_folder = vault / ".git";
  sandbox.own_repository = own;
  if (!probe_agent_sandbox(sandbox, vault)) GTEST_SKIP() << "bubblewrap cannot run here";
  ChildSpec spec;
  spec.argv = sandboxed_argv(
      sandbox, vault,
      {"sh", "-c",
       "R=\"$0\"; echo x >>\"$R\"/home/.bashrc || echo no bashrc; mkdir \"$R\"/home/.ssh || echo no ssh; "
       "echo x >\"$R\"/outside/new || echo no outside; echo x >\"$R\"/new || echo no root; "
       "echo y >\"$R\"/home/.claude/state && echo engine; "
       "git read-tree HEAD && echo b >b.md && git add b.md && "
       "git -c user.name=A -c user.email=a@example.org commit -qm inside && "
       "git log --format=%s | tr '\\n' ' ' && echo; "
       "echo x >.git/commondir && echo own commondir; echo '[core]' >>.git/config || echo no config; "
       "touch .git/hooks/post-commit || echo no hook; mv .git .git-moved || echo no move; "
       "test -e .git/vault-objects || echo no object",
       root_.string()});
  auto ran = run_child(spec);
  ASSERT_TRUE(ran) << ran.error().to_string();
  EXPECT_EQ(ran->out,
            "no bashrc\nno ssh\nno outside\nno root\nengine\ninside start \nown commondir\nno config\nno "
            "hook\nno move\nno object\n")
      << ran->err;
  EXPECT_EQ(fs::file_size(home / ".bashrc"), 15u);
  EXPECT_FALSE(fs::exists(home / ".ssh"));
  EXPECT_FALSE(fs::exists(root_ / "outside/new"));
  EXPECT_TRUE(fs::exists(home / ".claude/state"));
  EXPECT_FALSE(fs::exists(vault / ".git/commondir")) << "made in its own repository only";
  EXPECT_TRUE(fs::exists(own / "commondir"));
  fs::remove(own / "commondir");
  EXPECT_FALSE(fs::exists(own / "hooks/post-commit"));
  auto log_of = [](std::vector<std::string> argv, std::vector<std::pair<std::string, std::string>> env = {}) {
    ChildSpec log;
    log.argv = std::move(argv);
    log.env = std::move(env);
    auto logged = run_child(log);
    return logged && logged->success() ? logged->out
                                       : "(failed: " + (logged ? logged->err : std::string()) + ")";
  };
  EXPECT_EQ(log_of({"git", "-C", vault.string(), "log", "--format=%s"}), "start\n") << "the person's stays";
  // Its own history: where it started, and its commit.
  EXPECT_EQ(log_of({"git", "--git-dir", own.string(), "log", "--format=%s"}), "inside\nstart\n");
}

// A round's layer: the vault an overlay of its own folder, in place of every writable bind inside
// it (which would be the person's folder), every other cover over it, no folder inside pinned.
TEST_F(AgentSandboxTest, TheLayerIsTheVaultWithEveryCoverOverIt) {
  const fs::path vault = root_ / "vault";
  for (const fs::path& folder :
       {vault / "Notes", vault / "deep/closed", vault / ".git", vault / ".obsidian", root_ / "files/s.git",
        root_ / "files/s.layer/upper", root_ / "files/s.layer/work"})
    fs::create_directories(folder);
  AgentSandbox sandbox;
  sandbox.program = "/usr/bin/bwrap";
  sandbox.empty_folders = {vault / "deep/closed"};
  sandbox.read_only_folders = {vault / ".obsidian"};
  sandbox.writable_folders = {vault / "Notes", root_ / "files/s"};
  sandbox.git_folder = vault / ".git";
  sandbox.own_repository = root_ / "files/s.git";
  const std::string v = vault.string(), f = (root_ / "files").string();
  const auto lines = [&](const fs::path& work) {
    auto all = sandbox_plan_lines(plan_sandbox(sandbox, work));
    all.erase(
        std::remove_if(all.begin(), all.end(), [](const std::string& l) { return l.starts_with("network"); }),
        all.end());
    return all;
  };
  const std::string closed =
      fmt::format("covered {:04o} {}/deep/closed",
                  static_cast<unsigned>(fs::status(vault / "deep/closed").permissions()), v);
  const std::string repository = "repository " + v + "/.git <- " + f + "/s.git";
  EXPECT_EQ(lines(vault), (std::vector<std::string>{"writable " + v, "writable " + v + "/Notes", repository,
                                                    "pinned " + v + "/deep", "read-only " + v + "/.obsidian",
                                                    closed, "chdir " + v}))
      << "without a layer the vault is the person's, its way to a cover pinned";

  sandbox.layer = SandboxLayer{vault, root_ / "files/s.layer/upper", root_ / "files/s.layer/work"};
  const std::vector<std::string> layered = {
      "layer " + v + " <- " + f + "/s.layer/upper (work " + f + "/s.layer/work)", repository,
      "read-only " + v + "/.obsidian", closed};
  for (const fs::path& work : {vault, vault / "Notes"}) {
    auto got = lines(work);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "chdir " + work.string());
    got.pop_back();
    EXPECT_EQ(got, layered) << work;
  }
  // The cards' folders are bound read-only through the layer as the person's own; one outside the
  // vault or the vault itself never is, nor one a closed folder's cover holds or is (closed wins;
  // a bind inside the cover would also need a mount point in its read-only tmpfs).
  fs::create_directories(vault / "Registry/ana/questions");
  fs::create_directories(vault / "deep/closed/questions");
  sandbox.layer->shared = {vault / "Registry/ana/questions",
                           vault,
                           root_ / "files",
                           vault / "Registry/gone",
                           vault / "deep/closed/questions",
                           vault / "deep/closed"};
  std::vector<std::string> shared = layered;
  shared.push_back("read-only " + v + "/Registry/ana/questions");  // deepest: after the overlay
  auto got = lines(vault);
  got.pop_back();
  EXPECT_EQ(got, shared);
  const Args argv = sandboxed_argv(sandbox, vault, {"/bin/true"});
  const auto overlay = std::find(argv.begin(), argv.end(), "--overlay-src");
  ASSERT_NE(overlay, argv.end());
  EXPECT_EQ(Args(overlay, overlay + 6),
            (Args{"--overlay-src", v, "--overlay", f + "/s.layer/upper", f + "/s.layer/work", v}));
}

// A round's space: every place it writes besides its layer is a folder of the one space its
// layer's keeper holds (its private folders, /dev/shm, its engine home, its own folder) and its
// own repository lies there too, the objects it starts from bound read-only from outside; no
// tmpfs of its own lies beside it, and /dev is read-only. A place the space does not name stays
// where it is.
TEST_F(AgentSandboxTest, ARoundsSpaceHoldsEveryPlaceItWrites) {
  const fs::path vault = root_ / "vault", space = root_ / "layers/s.layer";
  for (const fs::path& folder : {vault / ".git", root_ / "tmp", root_ / "run", root_ / "engines/claude/round",
                                 root_ / "files/s", root_ / "other", space / "upper", space / "work",
                                 space / "repo.git/hooks", space / "repo.git/info", root_ / "layers/s.start"})
    fs::create_directories(folder);
  std::ofstream(space / "repo.git/config") << "[core]\n";
  AgentSandbox sandbox;
  sandbox.program = "/usr/bin/bwrap";
  sandbox.private_folders = {root_ / "tmp", root_ / "run"};
  sandbox.private_folder_bytes = 1 << 20;
  sandbox.writable_folders = {root_ / "engines/claude/round", root_ / "files/s", root_ / "other"};
  sandbox.git_folder = vault / ".git";
  sandbox.own_repository = space / "repo.git";
  sandbox.own_repository_start = root_ / "layers/s.start";
  // The keeper as this very process: its view of a path is the path itself.
  sandbox.layer = SandboxLayer{vault, space / "upper", space / "work", {}, LayerKeeper{::getpid(), 1, 2, 3}};
  sandbox.space = space;
  sandbox.space_places = {{root_ / "tmp", "tmp"},
                          {root_ / "run", "run"},
                          {"/dev/shm", "shm"},
                          {root_ / "engines/claude/round", "home/claude"},
                          {root_ / "files/s", "session"},
                          {root_ / "nowhere", "nowhere"}};
  const std::string r = root_.string(), sp = space.string(), v = vault.string();
  const auto lines = sandbox_plan_lines(plan_sandbox(sandbox, vault));
  for (const std::string& line :
       {"space " + r + "/tmp <- " + sp + "/tmp", "space " + r + "/run <- " + sp + "/run",
        "space /dev/shm <- " + sp + "/shm", "space " + r + "/engines/claude/round <- " + sp + "/home/claude",
        "space " + r + "/files/s <- " + sp + "/session", "writable " + r + "/other",
        "repository " + v + "/.git <- " + sp + "/repo.git",
        "git-read-only " + v + "/.git/config <- " + sp + "/repo.git/config",
        "git-read-only " + v + "/.git/hooks <- " + sp + "/repo.git/hooks",
        "git-read-only " + v + "/.git/objects/start <- " + r + "/layers/s.start",
        std::string("dev read-only")})
    EXPECT_THAT(lines, Contains(line));
  for (const std::string& line : lines) EXPECT_FALSE(line.starts_with("tmpfs")) << line;
  EXPECT_THAT(lines, Not(Contains(HasSubstr("nowhere"))));
  const Args argv = sandboxed_argv(sandbox, vault, {"/bin/true"});
  const auto shm = std::find(argv.begin(), argv.end(), "/dev/shm");
  const auto dev = std::find(argv.begin(), argv.end(), "--remount-ro");
  ASSERT_NE(shm, argv.end());
  ASSERT_NE(dev, argv.end());
  EXPECT_LT(shm, dev) << "/dev read-only once its shm is bound";
  // A session the person watches has no space: its private folders are tmpfs of its own.
  sandbox.space.reset();
  const auto watched = sandbox_plan_lines(plan_sandbox(sandbox, vault));
  EXPECT_THAT(watched, Contains("tmpfs 0755 " + r + "/tmp (1048576 bytes)"));
  EXPECT_THAT(watched, Not(Contains("dev read-only")));
}

// The real bubblewrap with a layer, where it runs: what the round writes, removes or plants (a
// repository with its own settings, ignore rules, a nested settings folder) stays in its upper
// folder while the vault outside is untouched; what the person writes meanwhile reaches it;
// covers and the own repository lie over the overlay; a folder on the way to a cover cannot be
// moved.
TEST_F(AgentSandboxTest, InsideTheRealSandboxTheRoundWritesOnlyItsLayer) {
  const fs::path vault = root_ / "vault";
  const fs::path upper = root_ / "s.layer/upper";
  for (const fs::path& folder : {vault / "Notes", vault / "deep/closed", vault / ".obsidian", upper,
                                 root_ / "s.layer/work", root_ / "latch"})
    fs::create_directories(folder);
  std::ofstream(vault / "Notes/old.md") << "old\n";
  std::ofstream(vault / "gone.md") << "gone\n";
  std::ofstream(vault / "deep/closed/key") << "secret\n";
  AgentSandbox sandbox;
  sandbox.program = bubblewrap_program();
  sandbox.empty_folders = {vault / "deep/closed"};
  sandbox.read_only_folders = {vault / ".obsidian"};
  sandbox.writable_folders = {root_ / "latch"};
  sandbox.private_folders = {"/tmp"};
  sandbox.unattended = true;
  sandbox.layer = SandboxLayer{vault, upper, root_ / "s.layer/work"};
  if (auto probed = probe_sandbox_layer(sandbox.program, root_); !probed)
    GTEST_SKIP() << probed.error().to_string();
  // The round and the test tell each other through two FIFOs in a folder both see, each opened
  // read-write by the test so that neither side's open waits for the other.
  ASSERT_EQ(::mkfifo((root_ / "latch/ready").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((root_ / "latch/go").c_str(), 0600), 0);
  OwnedFd ready(::open((root_ / "latch/ready").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  OwnedFd go(::open((root_ / "latch/go").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(ready && go);
  ChildSpec spec;
  spec.argv = sandboxed_argv(
      sandbox, vault,
      {"sh", "-c",
       "L=\"$0\"; mkdir -p Notes/tools/.git && echo '[core]' >Notes/tools/.git/config && "
       "echo '  fsmonitor = touch /tmp/ran' >>Notes/tools/.git/config && echo '*' >.gitignore && "
       "mkdir -p Projects/app/.claude && echo '{}' >Projects/app/.claude/settings.json && "
       "echo new >Notes/old.md && rm gone.md && echo written; echo >\"$L\"/ready; "
       "read -r _ <\"$L\"/go; cat Notes/person.md; "
       "ls -A deep/closed; echo x >.obsidian/x || echo no settings; "
       "mv deep moved 2>/dev/null || echo no move; test -d deep/closed && echo kept",
       (root_ / "latch").string()});
  spec.time_limit = std::chrono::seconds(60);
  auto running = std::async(std::launch::async, [&] { return run_child(spec); });
  pollfd told{ready.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&told, 1, 30'000), 1) << "the round never said it had written";
  // Outside, meanwhile: nothing of the round's.
  EXPECT_FALSE(fs::exists(vault / "Notes/tools"));
  EXPECT_FALSE(fs::exists(vault / ".gitignore"));
  EXPECT_FALSE(fs::exists(vault / "Projects"));
  EXPECT_TRUE(fs::exists(vault / "gone.md"));
  std::ifstream old(vault / "Notes/old.md");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old\n");
  std::ofstream(vault / "Notes/person.md") << "the person's\n";
  ASSERT_EQ(write_all(go.get(), "\n"), 0);
  auto ran = running.get();
  ASSERT_TRUE(ran) << ran.error().to_string();
  EXPECT_EQ(ran->out, "written\nthe person's\nno settings\nno move\nkept\n") << ran->err;
  EXPECT_TRUE(fs::exists(upper / "Notes/tools/.git/config"));
  EXPECT_TRUE(fs::exists(upper / ".gitignore"));
  EXPECT_TRUE(fs::exists(upper / "Projects/app/.claude/settings.json"));
  struct stat st {};
  ASSERT_EQ(::lstat((upper / "gone.md").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode) && st.st_rdev == 0) << "a deletion is a whiteout";
  EXPECT_TRUE(fs::exists(vault / "deep/closed/key"));
  EXPECT_FALSE(fs::exists(vault / ".obsidian/x"));
}

// Where the overlay cannot be mounted on a space of the round's own the probe says why, in
// bubblewrap's words, and keeps its answer; its space is gone after it.
TEST_F(AgentSandboxTest, TheLayerProbeSaysWhyAndAsksOnce) {
  const fs::path refusing = root_ / "bwrap";
  std::ofstream(refusing)
      << "#!/bin/sh\necho asked >>\"$0.asked\"\n"
         "case \" $* \" in *' --overlay '*) echo 'bwrap: Can'\"'\"'t make overlay mount on "
         "/newroot: Invalid argument' >&2; exit 1;; esac\nexit 0\n";
  fs::permissions(refusing, fs::perms::owner_all);
  for (int i = 0; i < 2; ++i) {
    auto refused = probe_sandbox_layer(refusing.string(), root_);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(ErrorKind::unavailable));
    EXPECT_THAT(
        refused.error().to_string(),
        HasSubstr("cannot give a round its own layer of the vault here (an overlay in its user namespace, "
                  "whose changes lie on a tmpfs of the round's own that bounds them, which needs Linux 6.6"));
    EXPECT_THAT(refused.error().to_string(),
                HasSubstr("bwrap: Can't make overlay mount on /newroot: Invalid argument"));
  }
  std::ifstream asked(root_ / "bwrap.asked");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(asked), {}), "asked\n");
  // Nothing of the probe's stays.
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(root_)) left.push_back(e.path().filename());
  EXPECT_THAT(left, ::testing::UnorderedElementsAre("bwrap", "bwrap.asked"));
}

// A read-only file that is missing is made empty, with its folders 0700, and one that exists
// (or a link to one) is left as it is; a link to nothing is refused, since its target could be
// made from inside.
TEST_F(AgentSandboxTest, MakesTheMissingReadOnlyFiles) {
  std::ofstream(root_ / "written.json") << "[\"~/bank\"]";
  fs::create_symlink(root_ / "written.json", root_ / "linked.json");
  AgentSandbox sandbox;
  sandbox.read_only_files = {root_ / "new/config/list.json", root_ / "written.json", root_ / "linked.json"};
  ASSERT_TRUE(make_read_only_files(sandbox));
  EXPECT_EQ(fs::file_size(root_ / "new/config/list.json"), 0u);
  EXPECT_EQ(fs::status(root_ / "new/config").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(root_ / "new/config/list.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::file_size(root_ / "written.json"), 10u);
  EXPECT_TRUE(fs::is_symlink(root_ / "linked.json"));

  fs::create_symlink(root_ / "nowhere.json", root_ / "dangling.json");
  sandbox.read_only_files = {root_ / "dangling.json"};
  auto refused = make_read_only_files(sandbox);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), (root_ / "dangling.json").string() + " is a link to nothing");
  EXPECT_FALSE(fs::exists(root_ / "nowhere.json"));
}

}  // namespace
}  // namespace tavrin::platform
