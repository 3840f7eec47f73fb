#include "platform/agent_sandbox.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/scratch_dir.h"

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

class AgentSandboxTest : public ::testing::Test {
 protected:
  ScratchDir dir_ = ScratchDir(std::string_view("sandbox-test"));
  fs::path root_ = fs::canonical(dir_.path());
};

TEST_F(AgentSandboxTest, CoversWhatExistsUnderItsLinkFreePathOnce) {
  fs::create_directories(root_ / "vault/Notes");
  fs::create_directories(root_ / "home/.ssh");
  fs::create_directories(root_ / "real-keys");
  fs::create_directory_symlink(root_ / "real-keys", root_ / "home/.gnupg");
  std::ofstream(root_ / "bus") << "";
  AgentSandbox sandbox{"/usr/bin/bwrap",
                       {root_ / "home/.ssh", root_ / "home/.gnupg", root_ / "missing", root_ / "home/.ssh/",
                        root_ / "bus", "relative/folder", root_},  // a file and the folder of the vault
                       {root_ / "bus", root_ / "gone.sock", root_ / "home/.ssh"},
                       {"TMUX"}};
  const Args argv = sandboxed_argv(sandbox, root_ / "vault/Notes/../Notes", {"/bin/sh", "-i"});
  EXPECT_EQ(Args(argv.begin(), argv.begin() + 11),
            (Args{"/usr/bin/bwrap", "--bind", "/", "/", "--dev-bind", "/dev", "/dev", "--unshare-pid",
                  "--proc", "/proc", "--die-with-parent"}));
  EXPECT_EQ(covering(argv),
            (Args{"--tmpfs", (root_ / "home/.ssh").string(), "--tmpfs", (root_ / "real-keys").string(),
                  "--ro-bind", "/dev/null", (root_ / "bus").string(), "--unsetenv", "TMUX"}));
  EXPECT_EQ(Args(argv.end() - 5, argv.end()),
            (Args{"--chdir", (root_ / "vault/Notes").string(), "--", "/bin/sh", "-i"}));
}

TEST_F(AgentSandboxTest, TheLoginsSecretsAndTheirVariables) {
  const char* names[] = {"XDG_RUNTIME_DIR", "GNOME_KEYRING_CONTROL", "DBUS_SESSION_BUS_ADDRESS",
                         "TMUX_TMPDIR"};
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
  }
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  ::setenv("GNOME_KEYRING_CONTROL", "/run/user/1000/keyring-x", 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS",
           "unix:path=/run/a%20bus,guid=12;tcp:host=localhost;unix:abstract=/tmp/dbus-1", 1);
  ::setenv("TMUX_TMPDIR", "/var/tmux", 1);
  AgentSandbox sandbox;
  close_login_secrets(sandbox);
  EXPECT_EQ(sandbox.empty_folders,
            (std::vector<fs::path>{"/run/user/1000/keyring", "/run/user/1000/keyring-x",
                                   "/var/tmux/tmux-" + std::to_string(::getuid())}));
  EXPECT_EQ(sandbox.closed_files, (std::vector<fs::path>{"/run/user/1000/bus", "/run/a bus"}));
  EXPECT_EQ(sandbox.unset_env,
            (Args{"DBUS_SESSION_BUS_ADDRESS", "GNOME_KEYRING_CONTROL", "TMUX", "TMUX_PANE"}));
  for (std::size_t i = 0; i < std::size(names); ++i) {
    if (saved[i])
      ::setenv(names[i], saved[i]->c_str(), 1);
    else
      ::unsetenv(names[i]);
  }
}

TEST_F(AgentSandboxTest, TheProbeSaysWhyItCannotRun) {
  AgentSandbox missing{(root_ / "no-bwrap").string(), {}, {}, {}};
  auto absent = probe_agent_sandbox(missing, root_);
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().is(ErrorKind::unavailable));
  EXPECT_EQ(absent.error().to_string(), "bubblewrap is not installed (" + missing.program +
                                            " is missing): install the Debian package bubblewrap (sudo apt "
                                            "install bubblewrap)");

  const fs::path refused = root_ / "bwrap";
  std::ofstream(refused) << "#!/bin/sh\necho 'bwrap: No permissions to creating new namespace' >&2\nexit 1\n";
  fs::permissions(refused, fs::perms::owner_all);
  auto failed = probe_agent_sandbox({refused.string(), {}, {}, {}}, root_);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is(ErrorKind::unavailable));
  EXPECT_EQ(failed.error().to_string(), "bubblewrap (" + refused.string() +
                                            ") cannot make the agents' sandbox on this machine: bwrap: No "
                                            "permissions to creating new namespace");
}

// The real bubblewrap, where it runs: a closed folder is empty inside, the working folder is
// read and written as before, and no process of the outside is in sight.
TEST_F(AgentSandboxTest, InsideTheRealSandbox) {
  AgentSandbox sandbox{bubblewrap_program(), {root_ / "closed"}, {root_ / "sock"}, {}};
  fs::create_directories(root_ / "closed");
  fs::create_directories(root_ / "vault");
  std::ofstream(root_ / "closed/key") << "secret";
  std::ofstream(root_ / "vault/note.md") << "note";
  std::ofstream(root_ / "sock") << "socket stand-in";
  if (!probe_agent_sandbox(sandbox, root_ / "vault")) GTEST_SKIP() << "bubblewrap cannot run here";
  ChildSpec spec;
  spec.argv = sandboxed_argv(
      sandbox, root_ / "vault",
      {"sh", "-c",
       "ls -A \"$0\"/closed; cat \"$0\"/closed/key; cat \"$0\"/sock; cat note.md; echo; echo new "
       ">written.md; "
       "cat /proc/[0-9]*/cmdline 2>/dev/null | tr '\\000' ' ' | grep -c 'quobel_platform_test[s]'",
       root_.string()});
  auto ran = run_child(spec);
  ASSERT_TRUE(ran) << ran.error().to_string();
  EXPECT_EQ(ran->out, "note\n0\n") << ran->err;  // this test's own process is out of sight
  EXPECT_NE(ran->err.find("closed/key: No such file or directory"), std::string::npos) << ran->err;
  EXPECT_TRUE(fs::exists(root_ / "vault/written.md"));
  EXPECT_TRUE(fs::exists(root_ / "closed/key")) << "the folder outside is untouched";
}

}  // namespace
}  // namespace tavrin::platform
