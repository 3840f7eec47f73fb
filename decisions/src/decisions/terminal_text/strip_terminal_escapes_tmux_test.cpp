// The cleaner against real tmux: a pane captured with its attribute sequences, once cleaned,
// reads exactly as tmux's own plain capture of the same pane.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "decisions/terminal_text/strip_terminal_escapes.h"
#include "decisions/testing/scratch_folder.h"

extern char** environ;

namespace tavrin::decisions {
namespace {

namespace fs = std::filesystem;

struct Output {
  int status = -1;  // exit code, or -1 when the program did not run or end normally
  std::string out;
};

// Runs argv with stdout captured. TMUX is left out of the environment so a test started from
// inside tmux does not talk to the developer's own server.
Output run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TMUX=", 5) != 0) env.push_back(*e);
  env.push_back(nullptr);

  Output result;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc == 0) {
    char buf[4096];
    for (;;) {
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n > 0) {
        result.out.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  }
  close(fds[0]);
  if (rc != 0) return result;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// A tmux server of our own on a private socket; the server and its socket file go when the
// test ends.
class PrivateTmux {
 public:
  PrivateTmux() {
    static std::atomic<int> counter{0};
    socket_ = "quobel-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  }
  ~PrivateTmux() {
    const Output path = tmux({"display-message", "-p", "#{socket_path}"});
    tmux({"kill-server"});
    if (path.status == 0 && !path.out.empty()) {
      std::error_code ignored;
      fs::remove(path.out.substr(0, path.out.find('\n')), ignored);
    }
  }
  PrivateTmux(const PrivateTmux&) = delete;
  PrivateTmux& operator=(const PrivateTmux&) = delete;

  Output tmux(std::vector<std::string> args) const {
    args.insert(args.begin(), {"tmux", "-u", "-L", socket_, "-f", "/dev/null"});
    return run(args);
  }

 private:
  std::string socket_;
};

TEST(StripTerminalEscapesTmuxTest, CleanedAttributeCaptureEqualsPlainCapture) {
  const testing::ScratchFolder dir;
  const fs::path script = dir / "pane.sh";
  {
    std::ofstream s(script);
    s << "printf '\\033[31mred\\033[0m plain \\033[1mbold\\033[0m\\n'\n"
         "printf '\\033[4munderlined\\033[24m and \\033[32;1mgreen bold\\033[0m words\\n'\n"
         "printf 'sm\\303\\245 \\033[33;4mgul\\303\\244\\033[0m ord \\033[7mreversed\\033[27m\\n'\n"
         "printf '  \\033[1;4;35mall three\\033[0m   \\033[44mon blue\\033[49m\\n'\n"
         "printf 'end-of-pane\\n'\n"
         "exec cat\n";
  }

  PrivateTmux server;
  const Output started = server.tmux({"new-session", "-d", "-x", "80", "-y", "12", "sh " + script.string()});
  ASSERT_EQ(started.status, 0) << "tmux did not start";

  // Bounded poll: the pane is complete once its last line is there.
  Output plain;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    plain = server.tmux({"capture-pane", "-p"});
    if (plain.out.find("end-of-pane") != std::string::npos) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "pane never finished: " << plain.out;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const Output coloured = server.tmux({"capture-pane", "-e", "-p"});
  ASSERT_EQ(coloured.status, 0);

  ASSERT_NE(coloured.out.find('\x1b'), std::string::npos) << "tmux wrote no attribute sequences";
  EXPECT_NE(plain.out.find("sm\xc3\xa5 gul\xc3\xa4 ord reversed"), std::string::npos) << plain.out;
  EXPECT_EQ(strip_terminal_escapes(coloured.out), plain.out);
}

}  // namespace
}  // namespace tavrin::decisions
