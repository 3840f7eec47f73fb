#include "integrations/agents/agent_logout.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>

#include "platform/process_liveness.h"
#include "testing/pid_namespace.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "text/trim.h"
#include "utils/files/file_io.h"

namespace tavrin::integrations::agents {
namespace {

namespace fs = std::filesystem;

// A home where a person's install puts the engine (~/.local/bin) and its records go in the
// sign-in the app holds, the one place a sign-out may write.
struct LogoutHome {
  testing::TempDir dir{"agent-logout"};
  testing::ScopedEnv home{"HOME", (dir.path() / "home").string()};
  testing::ScopedEnv data{"XDG_DATA_HOME", (dir.path() / "data").string()};
  fs::path records() const { return dir.path() / "data/Quobel/engines/sign-in/claude"; }
};

// A stand-in program that writes its arguments and standard input to the records folder.
fs::path write_logout_script(const LogoutHome& at, std::string_view body) {
  fs::create_directories(at.records());
  fs::create_directories(at.dir.path() / "home/.local/bin");
  fs::path program = at.dir.path() / "home/.local/bin/agent";
  std::ofstream(program) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

TEST(AgentLogout, PassesTheCommandWithEmptyInput) {
  LogoutHome at;
  const fs::path args = at.records() / "args";
  auto program = write_logout_script(at, "echo \"$*\" >" + args.string() + "; cat >" +
                                             (at.records() / "in").string() + "; echo chatter; exit 3");
  struct Case {
    Result<platform::ChildResult> (*run)(const std::string&, std::chrono::milliseconds);
    std::string_view want;
  };
  for (const Case& c : {Case{run_agent_logout, "auth logout\n"}, Case{run_codex_logout, "logout\n"}}) {
    auto ran = c.run(program.string(), std::chrono::seconds(20));
    ASSERT_TRUE(ran) << ran.error().to_string();
    EXPECT_EQ(ran->exit_code, 3);
    EXPECT_FALSE(ran->timed_out);
    EXPECT_EQ(ran->out, "");  // dropped, never read
    EXPECT_EQ(utils::file_io::read_text(args).value_or("(none)"), c.want);
    EXPECT_EQ(utils::file_io::read_text(at.records() / "in").value_or("(none)"), "");
  }
  EXPECT_FALSE(run_codex_logout((at.dir.path() / "missing").string(), std::chrono::seconds(1)));
}

// A logout that outlives its limit is ended with what it started, so no process or thread stays.
TEST(AgentLogout, HangingLogoutEndsWithItsGroup) {
  LogoutHome at;
  const fs::path pid_file = at.records() / "pid";
  // It signs out in the agents' sandbox: its child is known by the process namespace they share.
  auto program =
      write_logout_script(at, "sleep 600 & readlink /proc/$!/ns/pid >" + pid_file.string() + "; wait");
  auto ran = run_codex_logout(program.string(), std::chrono::milliseconds(3000));
  ASSERT_TRUE(ran) << ran.error().to_string();
  EXPECT_TRUE(ran->timed_out);
  auto ns = utils::file_io::read_text(pid_file);
  ASSERT_TRUE(ns);
  const std::string its_ns(text::trim(*ns));
  EXPECT_NE(its_ns, testing::pid_namespace_of());
  // The bound is generous for a loaded machine.
  EXPECT_TRUE(testing::wait_pid_namespace_empty(its_ns, std::chrono::seconds(30)))
      << "the logout's child still runs";
}

}  // namespace
}  // namespace tavrin::integrations::agents
