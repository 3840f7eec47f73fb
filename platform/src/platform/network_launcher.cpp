#include "platform/network_launcher.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include <fmt/format.h>

#include "platform/agent_sandbox.h"
#include "platform/environment.h"
#include "platform/tcp_listeners.h"

namespace tavrin::platform {

namespace {

constexpr std::string_view kSocat = "/usr/bin/socat";
constexpr std::string_view kBridgeFlag = "--bridge";
constexpr std::string_view kInboundFlag = "--inbound";
constexpr std::string_view kConnectFlag = "--connect";
constexpr std::string_view kSocketsFlag = "--sockets";

constexpr int kNetworkRulesAbi = 4;
constexpr std::uint64_t kAccessNetConnectTcp = 1U << 1;
constexpr std::uint64_t kAccessFsResolveUnix = 1U << 16;
constexpr int kRulePathBeneath = 1;
constexpr int kRuleNetPort = 2;

struct NetworkRulesetAttr {
  std::uint64_t handled_access_fs = 0;
  std::uint64_t handled_access_net = 0;
  std::uint64_t scoped = 0;
};
struct __attribute__((packed)) UnixPathRuleAttr {
  std::uint64_t allowed_access = 0;
  std::int32_t parent_fd = -1;
};
struct TcpPortRuleAttr {
  std::uint64_t allowed_access = 0;
  std::uint64_t port = 0;
};

std::optional<std::uint16_t> launcher_port_of(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

int create_network_ruleset(const NetworkRulesetAttr& attr) {
#ifdef SYS_landlock_create_ruleset
  return static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0U));
#else
  (void)attr;
  errno = ENOSYS;
  return -1;
#endif
}

// Starts the bridge of `bridge` out of this process's way: a grandchild, so that the command this
// process becomes has no child it did not make; the sandbox's first process takes it in.
bool start_bridge(const NetworkBridge& bridge, bool inbound, std::string& why) {
  const std::string program = bridge_program();
  std::string listen = fmt::format("TCP-LISTEN:{},bind=127.0.0.1,reuseaddr,fork", bridge.port);
  std::string target = "UNIX-CONNECT:" + bridge.socket.string();
  if (inbound) {
    listen = fmt::format("UNIX-LISTEN:{},fork,unlink-early,mode=600", bridge.socket.string());
    target = fmt::format("TCP:127.0.0.1:{}", bridge.port);
  }
  const pid_t child = ::fork();
  if (child < 0) {
    why = fmt::format("cannot start the bridge to port {}: {}", bridge.port, std::strerror(errno));
    return false;
  }
  if (child == 0) {
    ::setsid();
    if (::fork() == 0) {
      const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
      const char* args[] = {program.c_str(), listen.c_str(), target.c_str(), nullptr};
      ::execv(program.c_str(), const_cast<char* const*>(args));
      ::_exit(127);
    }
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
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
  NetworkRulesetAttr attr;
  if (landlock_abi() >= kNetworkRulesAbi) attr.handled_access_net = kAccessNetConnectTcp;
  if (landlock_fences_unix_sockets()) attr.handled_access_fs = kAccessFsResolveUnix;
  if (attr.handled_access_net == 0 && attr.handled_access_fs == 0) return true;
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    why = fmt::format("no_new_privs: {}", std::strerror(errno));
    return false;
  }
  const int ruleset = create_network_ruleset(attr);
  if (ruleset < 0) {
    why = fmt::format("Landlock's rules cannot be made: {}", std::strerror(errno));
    return false;
  }
  bool made = true;
#ifdef SYS_landlock_add_rule
  if (attr.handled_access_net != 0) {
    std::vector<std::uint16_t> ports = launch.connect_ports;
    for (const NetworkBridge& bridge : launch.bridges) ports.push_back(bridge.port);
    for (std::uint16_t port : ports) {
      TcpPortRuleAttr rule{kAccessNetConnectTcp, port};
      if (::syscall(SYS_landlock_add_rule, ruleset, kRuleNetPort, &rule, 0U) != 0) {
        why = fmt::format("the rule for port {}: {}", port, std::strerror(errno));
        made = false;
      }
    }
  }
  if (attr.handled_access_fs != 0)
    for (const std::filesystem::path& folder : launch.socket_folders) {
      const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) continue;  // what is not there holds no socket
      UnixPathRuleAttr rule{kAccessFsResolveUnix, fd};
      if (::syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0U) != 0) {
        why = fmt::format("the rule for {}: {}", folder.string(), std::strerror(errno));
        made = false;
      }
      ::close(fd);
    }
  if (made && ::syscall(SYS_landlock_restrict_self, ruleset, 0U) != 0) {
    why = fmt::format("Landlock's rules cannot be applied: {}", std::strerror(errno));
    made = false;
  }
#else
  why = "built without Landlock";
  made = false;
#endif
  ::close(ruleset);
  return made;
}

std::string bridge_program() {
  if (const auto chosen = env_text("QUOBEL_SOCAT"); chosen && !chosen->empty()) return *chosen;
  return std::string(kSocat);
}

bool landlock_fences_unix_sockets() {
  // A kernel pretended older than this one (QUOBEL_LANDLOCK_ABI) is taken to have no such fence.
  const int abi = landlock_abi();
  if (abi < 1) return false;
#ifdef SYS_landlock_create_ruleset
  const long kernel = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U);
  if (kernel > abi) return false;
#endif
  NetworkRulesetAttr attr;
  attr.handled_access_fs = kAccessFsResolveUnix;
  const int fd = create_network_ruleset(attr);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool landlock_fences_tcp() {
  return landlock_abi() >= kNetworkRulesAbi;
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
  for (const NetworkBridge& bridge : launch.bridges)
    if (!start_bridge(bridge, false, why)) {
      std::fprintf(stderr, "quobel network launcher: %s\n", why.c_str());
      return 126;
    }
  for (const NetworkBridge& bridge : launch.inbound)
    if (!start_bridge(bridge, true, why)) {
      std::fprintf(stderr, "quobel network launcher: %s\n", why.c_str());
      return 126;
    }
  // Each bridge listens before the session's command runs: its first request must find it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (const NetworkBridge& bridge : launch.bridges)
    while (!bridge_listening(bridge.port)) {
      if (std::chrono::steady_clock::now() > deadline) {
        std::fprintf(stderr, "quobel network launcher: the bridge to port %u (%s) did not start\n",
                     static_cast<unsigned>(bridge.port), bridge_program().c_str());
        return 126;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  for (const NetworkBridge& bridge : launch.inbound)
    while (!socket_made(bridge.socket)) {
      if (std::chrono::steady_clock::now() > deadline) {
        std::fprintf(stderr, "quobel network launcher: the way in to port %u (%s) did not start\n",
                     static_cast<unsigned>(bridge.port), bridge_program().c_str());
        return 126;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  if (!fence_network(launch, why)) {
    std::fprintf(stderr, "quobel network launcher: %s\n", why.c_str());
    return 126;
  }
  std::vector<char*> args;
  for (const std::string& word : command) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  std::fprintf(stderr, "quobel network launcher: cannot run %s: %s\n", args[0], std::strerror(errno));
  return 127;
}

namespace {

// Every program that starts sandboxes with a network of their own is the launcher inside them
// (network_launcher_argv names the program's own file): one started with the hidden argument
// becomes it before anything else of it runs, whatever its main would do.
[[gnu::constructor]] void act_as_network_launcher() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> words;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find('\0', at);
    words.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (words.size() < 2 || words[1] != kNetworkLauncherArgument) return;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  ::_exit(network_launcher_main(static_cast<int>(words.size()), argv.data()).value_or(126));
}

}  // namespace

}  // namespace tavrin::platform
