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
  std::ofstream(root_ / "vault/list.json") << "[]";
  std::ofstream(root_ / "home/.ssh/list.json") << "[]";
  fs::create_symlink(root_ / "vault/list.json", root_ / "linked-list.json");
  AgentSandbox sandbox{"/usr/bin/bwrap",
                       {root_ / "home/.ssh", root_ / "home/.gnupg", root_ / "missing", root_ / "home/.ssh/",
                        root_ / "bus", "relative/folder", root_},  // a file and the folder of the vault
                       {root_ / "bus", root_ / "gone.sock", root_ / "home/.ssh"},
                       {"TMUX"},
                       // under its real path once, not where it is out of sight, not what is closed
                       {root_ / "linked-list.json", root_ / "vault/list.json", root_ / "home/.ssh/list.json",
                        root_ / "bus", root_ / "missing.json", root_ / "vault"}};
  const Args argv = sandboxed_argv(sandbox, root_ / "vault/Notes/../Notes", {"/bin/sh", "-i"});
  EXPECT_EQ(Args(argv.begin(), argv.begin() + 11),
            (Args{"/usr/bin/bwrap", "--bind", "/", "/", "--dev-bind", "/dev", "/dev", "--unshare-pid",
                  "--proc", "/proc", "--die-with-parent"}));
  EXPECT_EQ(covering(argv), (Args{"--tmpfs", (root_ / "home/.ssh").string(), "--tmpfs",
                                  (root_ / "real-keys").string(), "--ro-bind", "/dev/null",
                                  (root_ / "bus").string(), "--ro-bind", (root_ / "vault/list.json").string(),
                                  (root_ / "vault/list.json").string(), "--unsetenv", "TMUX"}));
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
  AgentSandbox missing{(root_ / "no-bwrap").string(), {}, {}, {}, {}};
  auto absent = probe_agent_sandbox(missing, root_);
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().is(ErrorKind::unavailable));
  EXPECT_EQ(absent.error().to_string(), "bubblewrap is not installed (" + missing.program +
                                            " is missing): install the Debian package bubblewrap (sudo apt "
                                            "install bubblewrap)");

  const fs::path refused = root_ / "bwrap";
  std::ofstream(refused) << "#!/bin/sh\necho 'bwrap: No permissions to creating new namespace' >&2\nexit 1\n";
  fs::permissions(refused, fs::perms::owner_all);
  auto failed = probe_agent_sandbox({refused.string(), {}, {}, {}, {}}, root_);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is(ErrorKind::unavailable));
  EXPECT_EQ(failed.error().to_string(), "bubblewrap (" + refused.string() +
                                            ") cannot make the agents' sandbox on this machine: bwrap: No "
                                            "permissions to creating new namespace");
}

// The real bubblewrap, where it runs: a closed folder is empty inside, a read-only file can be
// neither written, replaced nor removed, the working folder is read and written as before, and
// no process of the outside is in sight.
TEST_F(AgentSandboxTest, InsideTheRealSandbox) {
  AgentSandbox sandbox{
      bubblewrap_program(), {root_ / "closed"}, {root_ / "sock"}, {}, {root_ / "vault/list.json"}};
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
       "cat /proc/[0-9]*/cmdline 2>/dev/null | tr '\\000' ' ' | grep -c 'quobel_platform_test[s]'",
       root_.string()});
  auto ran = run_child(spec);
  ASSERT_TRUE(ran) << ran.error().to_string();
  // this test's own process is out of sight
  EXPECT_EQ(ran->out, "note\nno write\nno replace\nno removal\n[]\n0\n") << ran->err;
  EXPECT_NE(ran->err.find("closed/key: No such file or directory"), std::string::npos) << ran->err;
  EXPECT_TRUE(fs::exists(root_ / "vault/written.md"));
  EXPECT_TRUE(fs::exists(root_ / "closed/key")) << "the folder outside is untouched";
  EXPECT_EQ(fs::file_size(root_ / "vault/list.json"), 2u);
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
