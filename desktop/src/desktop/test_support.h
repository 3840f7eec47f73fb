// Helpers for this folder's tests: a temporary folder (the service tests' one), environment variables set
// for one test, a shell that records what it was asked to do, and a program started for a test.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/shell.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace tavrin::desktop::testing {

using ::tavrin::testing::ScopedEnv;
using ::tavrin::testing::TempDir;

inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A page call's answer as the tests compare it.
struct Answer {
  bool ok = false;
  std::string text;
  bool operator==(const Answer&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Answer& a) {
  return os << (a.ok ? "ok " : "error ") << a.text;
}

// Runs posted work at once on the calling thread; records hides, raises, events and exits.
class RecordingShell : public Shell {
 public:
  bool visible = true;
  int hides = 0;
  int raises = 0;
  std::optional<int> exit_code;
  std::vector<std::string> events;
  bool page_listens = true;

  bool window_visible() const override { return visible; }
  void hide_window() override {
    ++hides;
    visible = false;
  }
  void raise_window() override {
    ++raises;
    visible = true;
  }
  void emit(std::string_view event, std::string_view, std::function<void(bool)> done) override {
    events.emplace_back(event);
    done(page_listens);
  }
  void post_to_main(std::function<void()> work) override { work(); }
  void exit_loop(int code) override { exit_code = code; }
  std::optional<std::filesystem::path> resource_dir() const override { return resources; }
  std::optional<std::filesystem::path> resources;
};

// A program started for the test, with its first line of output; ended with the object.
struct TestChild {
  pid_t pid = -1;
  std::string first_line;
  TestChild(std::vector<std::string> argv, bool read_line) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A program whose output is not read writes to /dev/null, never into a closed pipe.
    if (read_line) {
      posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (read_line) {
      char c;
      while (::read(fds[0], &c, 1) == 1 && c != '\n') first_line += c;
    }
    ::close(fds[0]);
  }
  ~TestChild() { stop(); }
  void stop() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

}  // namespace tavrin::desktop::testing
