#include "platform/network_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "platform/agent_sandbox.h"
#include "platform/environment.h"
#include "platform/landlock.h"
#include "platform/tcp_listeners.h"

namespace tavrin::platform {

namespace {

constexpr std::string_view kSocat = "/usr/bin/socat";
constexpr std::string_view kBridgeFlag = "--bridge";
constexpr std::string_view kInboundFlag = "--inbound";
constexpr std::string_view kConnectFlag = "--connect";
constexpr std::string_view kSocketsFlag = "--sockets";

std::optional<std::uint16_t> launcher_port_of(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Starts the bridge of `bridge` as a child of this process, in a session of its own (no signal
// of the terminal reaches it) and ended by the kernel should this process end first, however it
// ends: a bridge never outlives its launcher. Its id in `*pid`.
bool start_bridge(const NetworkBridge& bridge, bool inbound, pid_t* pid, std::string& why) {
  const std::string program = bridge_program();
  std::string listen = fmt::format("TCP-LISTEN:{},bind=127.0.0.1,reuseaddr,fork", bridge.port);
  std::string target = "UNIX-CONNECT:" + bridge.socket.string();
  if (inbound) {
    listen = fmt::format("UNIX-LISTEN:{},fork,unlink-early,mode=600", bridge.socket.string());
    target = fmt::format("TCP:127.0.0.1:{}", bridge.port);
  }
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    why = fmt::format("cannot start the bridge to port {}: {}", bridge.port, std::strerror(errno));
    return false;
  }
  if (child == 0) {
    ::setsid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The launcher ended before the signal was asked for.
    if (::getppid() != parent) ::_exit(0);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    const char* args[] = {program.c_str(), listen.c_str(), target.c_str(), nullptr};
    ::execv(program.c_str(), const_cast<char* const*>(args));
    ::_exit(127);
  }
  *pid = child;
  return true;
}

// The bridges ended and waited for.
void end_bridges(const std::vector<pid_t>& bridges) {
  for (const pid_t pid : bridges) ::kill(pid, SIGKILL);
  for (const pid_t pid : bridges)
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// The signals of the terminal the command is for, not for the launcher, which waits for it: a
// Ctrl-C in the pane must not end the bridges under an engine that goes on.
constexpr int kTerminalSignals[] = {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP};

volatile sig_atomic_t command_pid = 0;

void pass_on(int signal) {
  if (command_pid > 0) ::kill(static_cast<pid_t>(command_pid), signal);
}

// Runs `command` as this process's child and waits for it, then ends the bridges: the sandbox's
// processes end with its command, and with this process should it end first (the bridges' signal
// above; the command, this being the sandbox's first command, with the sandbox). A stop asked of
// this process (SIGTERM) is passed on to the command. The command's exit code (128 and the signal
// when a signal ended it); 127 when it cannot be run.
int run_command(const std::vector<std::string>& command, const std::vector<pid_t>& bridges) {
  sigset_t all, before;
  ::sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  const pid_t child = ::fork();
  if (child == 0) {
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    std::vector<char*> args;
    for (const std::string& word : command) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    std::fprintf(stderr, "quobel network launcher: cannot run %s: %s\n", args[0], std::strerror(errno));
    ::_exit(127);
  }
  if (child < 0) {
    std::fprintf(stderr, "quobel network launcher: cannot run %s: %s\n", command[0].c_str(),
                 std::strerror(errno));
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    end_bridges(bridges);
    return 127;
  }
  command_pid = child;
  for (const int signal : kTerminalSignals) ::signal(signal, SIG_IGN);
  struct sigaction stop {};
  stop.sa_handler = pass_on;
  ::sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTERM, &stop, nullptr);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  int status = 0;
  for (;;) {
    const pid_t ended = ::waitpid(-1, &status, 0);
    if (ended == child) break;
    if (ended < 0 && errno != EINTR) break;
  }
  end_bridges(bridges);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

bool socket_made(const std::filesystem::path& socket) {
  struct stat st {};
  return ::lstat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool bridge_listening(std::uint16_t port) {
  const auto listeners = tcp_listeners_on(port);
  return std::any_of(listeners.begin(), listeners.end(),
                     [](const TcpListener& listener) { return listener.takes_ipv4_loopback; });
}

}  // namespace

bool fence_network(const NetworkLaunch& launch, std::string& why) {
  std::vector<std::uint16_t> ports = launch.connect_ports;
  for (const NetworkBridge& bridge : launch.bridges) ports.push_back(bridge.port);
  return landlock_fence(ports, launch.socket_folders, why);
}

std::string bridge_program() {
  if (const auto chosen = env_text("QUOBEL_SOCAT"); chosen && !chosen->empty()) return *chosen;
  return std::string(kSocat);
}

std::vector<std::string> network_launcher_argv(const std::string& program, const NetworkLaunch& launch,
                                               const std::vector<std::string>& command) {
  std::vector<std::string> argv = {program, std::string(kNetworkLauncherArgument)};
  for (const NetworkBridge& bridge : launch.bridges)
    argv.insert(argv.end(),
                {std::string(kBridgeFlag), fmt::format("{}={}", bridge.port, bridge.socket.string())});
  for (const NetworkBridge& bridge : launch.inbound)
    argv.insert(argv.end(),
                {std::string(kInboundFlag), fmt::format("{}={}", bridge.port, bridge.socket.string())});
  for (std::uint16_t port : launch.connect_ports)
    argv.insert(argv.end(), {std::string(kConnectFlag), std::to_string(port)});
  for (const std::filesystem::path& folder : launch.socket_folders)
    argv.insert(argv.end(), {std::string(kSocketsFlag), folder.string()});
  argv.emplace_back("--");
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

std::optional<std::pair<NetworkLaunch, std::vector<std::string>>> read_network_launcher_argv(
    const std::vector<std::string>& args) {
  NetworkLaunch launch;
  std::size_t i = 0;
  for (; i < args.size() && args[i] != "--"; i += 2) {
    if (i + 1 >= args.size()) return std::nullopt;
    const std::string_view flag = args[i];
    const std::string& value = args[i + 1];
    if (flag == kBridgeFlag || flag == kInboundFlag) {
      const auto eq = value.find('=');
      const auto port =
          eq == std::string::npos ? std::nullopt : launcher_port_of(std::string_view(value).substr(0, eq));
      if (!port || eq + 1 >= value.size() || value[eq + 1] != '/') return std::nullopt;
      (flag == kBridgeFlag ? launch.bridges : launch.inbound).push_back({*port, value.substr(eq + 1)});
    } else if (flag == kConnectFlag) {
      const auto port = launcher_port_of(value);
      if (!port) return std::nullopt;
      launch.connect_ports.push_back(*port);
    } else if (flag == kSocketsFlag) {
      if (!value.starts_with('/')) return std::nullopt;
      launch.socket_folders.emplace_back(value);
    } else {
      return std::nullopt;
    }
  }
  if (i >= args.size() || i + 1 >= args.size()) return std::nullopt;
  return std::make_pair(std::move(launch),
                        std::vector<std::string>(args.begin() + static_cast<long>(i) + 1, args.end()));
}

std::optional<int> network_launcher_main(int argc, char** argv) {
  if (argc < 2 || argv[1] != kNetworkLauncherArgument) return std::nullopt;
  const auto read = read_network_launcher_argv(std::vector<std::string>(argv + 2, argv + argc));
  if (!read) {
    std::fprintf(stderr, "quobel network launcher: usage: %s [--bridge <port>=<socket>]… -- <command…>\n",
                 kNetworkLauncherArgument.data());
    return 126;
  }
  const auto& [launch, command] = *read;
  std::string why;
  std::vector<pid_t> bridges;
  const auto refuse = [&](const std::string& said) {
    std::fprintf(stderr, "quobel network launcher: %s\n", said.c_str());
    end_bridges(bridges);
    return 126;
  };
  for (const auto& [list, inbound] : {std::pair{&launch.bridges, false}, std::pair{&launch.inbound, true}})
    for (const NetworkBridge& bridge : *list) {
      pid_t pid = 0;
      if (!start_bridge(bridge, inbound, &pid, why)) return refuse(why);
      bridges.push_back(pid);
    }
  // Each bridge listens before the session's command runs: its first request must find it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (const NetworkBridge& bridge : launch.bridges)
    while (!bridge_listening(bridge.port)) {
      if (std::chrono::steady_clock::now() > deadline)
        return refuse(fmt::format("the bridge to port {} ({}) did not start", bridge.port, bridge_program()));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  for (const NetworkBridge& bridge : launch.inbound)
    while (!socket_made(bridge.socket)) {
      if (std::chrono::steady_clock::now() > deadline)
        return refuse(fmt::format("the way in to port {} ({}) did not start", bridge.port, bridge_program()));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  if (!fence_network(launch, why)) return refuse(why);
  // Without a bridge there is nothing to end after the command: it takes this process's place.
  if (bridges.empty()) {
    std::vector<char*> args;
    for (const std::string& word : command) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    std::fprintf(stderr, "quobel network launcher: cannot run %s: %s\n", args[0], std::strerror(errno));
    return 127;
  }
  return run_command(command, bridges);
}

}  // namespace tavrin::platform
