#include "services/vault/credential_helper.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

extern char** environ;

namespace tavrin::services::vault {

namespace {

constexpr auto kHelperLimit = std::chrono::seconds(30);

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string::npos) break;
    std::size_t end = text.find_first_of(" \t", start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    at = end;
  }
  return out;
}

// Runs argv with `input` on its standard input; its standard output, or none on any failure.
std::optional<std::string> run_with_input(const std::vector<std::string>& argv, const std::string& input) {
  int in_pipe[2], out_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return std::nullopt;
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The service ignores SIGPIPE; the helper starts with it at its default again.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t pipe_default;
  sigemptyset(&pipe_default);
  sigaddset(&pipe_default, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &pipe_default);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    return std::nullopt;
  }
  // The request is a few hundred bytes, well within a pipe's buffer. A helper that exits without
  // reading it must not end this process with SIGPIPE: the signal is blocked on this thread for
  // the write and a pending one is taken off again.
  sigset_t pipe_only, before;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
  ssize_t written = write(in_pipe[1], input.data(), input.size());
  if (written < 0 && errno == EPIPE) {
    timespec zero{0, 0};
    sigtimedwait(&pipe_only, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  close(in_pipe[1]);
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + kHelperLimit;
  bool timed_out = false;
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{out_pipe[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    ssize_t n = read(out_pipe[0], buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(out_pipe[0]);
  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

}  // namespace

std::vector<std::string> credential_helper_argv(const std::string& helper, const std::string& action) {
  if (helper.starts_with("!"))
    return {"/bin/sh", "-c", helper.substr(1) + " \"$@\"", "credential-helper", action};
  std::vector<std::string> argv = words(helper);
  if (argv.empty()) return argv;
  if (!argv[0].starts_with("/")) argv[0] = "git-credential-" + argv[0];
  argv.push_back(action);
  return argv;
}

std::optional<std::string> credential_request(const std::string& url, const std::string& username) {
  std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0) return std::nullopt;
  std::string rest = url.substr(scheme_end + 3);
  std::size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  std::string path = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
  if (std::size_t at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  if (authority.empty()) return std::nullopt;
  std::string text = "protocol=" + url.substr(0, scheme_end) + "\nhost=" + authority + "\n";
  if (!path.empty()) text += "path=" + path + "\n";
  text += "username=" + username + "\n\n";
  return text;
}

std::optional<HelperCredential> ask_credential_helpers(const std::vector<std::string>& helpers,
                                                       const std::string& url, const std::string& username) {
  auto request = credential_request(url, username);
  if (!request) return std::nullopt;
  for (const auto& helper : helpers) {
    auto argv = credential_helper_argv(helper, "get");
    if (argv.empty()) continue;
    auto answer = run_with_input(argv, *request);
    if (!answer) continue;
    HelperCredential found{username, {}};
    bool has_password = false;
    std::size_t at = 0;
    while (at < answer->size()) {
      std::size_t nl = answer->find('\n', at);
      if (nl == std::string::npos) nl = answer->size();
      std::string line = answer->substr(at, nl - at);
      at = nl + 1;
      if (line.starts_with("username=")) found.username = line.substr(9);
      if (line.starts_with("password=")) {
        found.password = line.substr(9);
        has_password = true;
      }
    }
    if (has_password) return found;
  }
  return std::nullopt;
}

}  // namespace tavrin::services::vault
