/*
 * Finds the port of a usable Ollama server by combining configuration, the port file and live
 * probes. The environment gives the set of permitted ports; resolving then tries the port file's
 * port, the candidates in order and last the user's own port. Each is accepted only after a
 * connection, a check of who owns the listener and a version answer, in that order. No result is
 * cached, so every resolve probes again and blocks its thread meanwhile.
 */
#include "integrations/ollama/port_discovery.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/log.h"
#include "client/service_listener.h"
#include "platform/owned_fd.h"
#include "platform/tcp_listeners.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/doors/session_doors.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/files/paths.h"

namespace tavrin::integrations::ollama {

namespace {

constexpr std::string_view kLog = "tavrin::integrations::ollama::port_discovery";
// Debian gives system accounts (Ollama's installer makes one) ids below this.
constexpr std::uint32_t kFirstPersonUid = 1000;

// A connected socket to 127.0.0.1:port, or -1 when none is made within `limit`.
int connect_within(std::uint16_t port, std::chrono::milliseconds limit) {
  // Non-blocking, so connect returns at once and the poll below sets the time limit instead of the
  // kernel's much longer one. The descriptor stays non-blocking for the caller, who also has to
  // close it.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t len = sizeof error;
    // A socket turns writable when the connection fails as well as when it succeeds; SO_ERROR
    // tells the two apart.
    if (::poll(&p, 1, static_cast<int>(limit.count())) == 1 &&
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0)
      return fd;
  }
  ::close(fd);
  return -1;
}

// The whole trimmed text must be a number that fits 16 bits: "+8080" gives 8080, while "80a",
// "65536" and "" give none. 0 does parse, so ollama_ports_from and ollama_host_port turn it down
// themselves.
std::optional<std::uint16_t> parse_port_text(std::string_view text) {
  text = text::trim_ascii(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint16_t port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return port;
}

}  // namespace

OllamaPorts ollama_default_ports() {
  OllamaPorts ports{{21434}, kOllamaOwnPort};
  // Fifteen ports, both ends included, which makes sixteen candidates with the preferred one in
  // front.
  for (std::uint16_t p = 21460; p <= 21474; ++p) ports.candidates.push_back(p);
  return ports;
}

OllamaPorts ollama_ports_from(const char* env_value) {
  if (!env_value || !*env_value) return ollama_default_ports();
  OllamaPorts ports;
  std::stringstream items{std::string(env_value)};
  for (std::string item; std::getline(items, item, ',');) {
    auto port = parse_port_text(item);
    // One bad item discards the whole list: "21500,x" gives the defaults, not 21500 alone. A list
    // that parses leaves user_port at 0.
    if (!port || *port == 0) return ollama_default_ports();
    ports.candidates.push_back(*port);
  }
  return ports.candidates.empty() ? ollama_default_ports() : ports;
}

std::optional<std::uint16_t> ollama_host_port(const char* env_value) {
  if (!env_value || !*env_value) return std::nullopt;
  std::string_view text(env_value);
  for (std::string_view scheme : {"http://", "https://"})
    if (text.starts_with(scheme)) text.remove_prefix(scheme.size());
  if (auto slash = text.find('/'); slash != std::string_view::npos) text = text.substr(0, slash);
  std::string_view host = text;
  std::optional<std::uint16_t> port;
  // An IPv6 address contains colons itself, so the port is looked for only after the closing
  // bracket: "[::1]:11500" gives host "::1" and port 11500.
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    text.remove_prefix(close + 1);
    if (text.starts_with(':'))
      port = parse_port_text(text.substr(1));
    else if (!text.empty())
      return std::nullopt;
    else
      port = kOllamaOwnPort;
  } else if (auto colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = parse_port_text(text.substr(colon + 1));
  } else {
    port = kOllamaOwnPort;
  }
  // Comes before the host check, so a value without a usable port is dropped without the loopback
  // warning.
  if (!port || *port == 0) return std::nullopt;
  // Only this machine's loopback is probed: an address elsewhere is not ours to send photos to.
  const bool loopback = host.empty() || host == "localhost" || host == "0.0.0.0" || host == "::1" ||
                        host == "::" || host.starts_with("127.");
  if (!loopback) {
    TV_WARN(kLog, "OLLAMA_HOST={} is not on this machine's loopback; only 127.0.0.1 is looked at", env_value);
    return std::nullopt;
  }
  return port;
}

OllamaPorts ollama_ports() {
  OllamaPorts ports = ollama_ports_from(std::getenv("QUOBEL_OLLAMA_PORTS"));
  // The Ollama tools' own setting names where the user's server listens.
  if (auto port = ollama_host_port(std::getenv("OLLAMA_HOST"))) ports.user_port = *port;
  return ports;
}

std::filesystem::path ollama_port_file() {
  return utils::brand_cache_dir() / "ollama.port";
}

bool ollama_port_in_use(std::uint16_t port) {
  platform::OwnedFd s{connect_within(port, std::chrono::milliseconds(300))};
  return s.get() >= 0;
}

std::optional<std::string> ollama_server_version(std::uint16_t port) {
  platform::OwnedFd s{connect_within(port, std::chrono::milliseconds(500))};
  if (s.get() < 0) return std::nullopt;
  // HTTP/1.0 without keep-alive has the server close the connection after its answer, and that
  // close is what ends the read loop.
  const std::string_view request = "GET /api/version HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could end the
  // process. A partial send counts as a failure.
  if (::send(s.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    return std::nullopt;
  // The whole answer within 2 s of the request, read until the server closes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::string answer;
  for (;;) {
    // Worked out again on every turn, so a server that sends a few bytes at a time cannot stretch
    // the total past the deadline.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{s.get(), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return std::nullopt;
    char buf[4096];
    ssize_t n = ::recv(s.get(), buf, sizeof buf, 0);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
    // Limits the memory that an unknown listener can make this process use to about 1 MiB.
    if (answer.size() > 1024 * 1024) return std::nullopt;
  }
  if (!text::is_valid_utf8(answer)) return std::nullopt;
  // Searched as plain text with no space after the colon: {"version":"1.2"} yields 1.2, the part
  // up to the next quote.
  constexpr std::string_view kMarker = "\"version\":\"";
  const auto at = answer.find(kMarker);
  if (at == std::string::npos) return std::nullopt;
  const auto start = at + kMarker.size();
  const auto close = answer.find('"', start);
  if (close == std::string::npos) return std::nullopt;
  const std::string_view value = text::trim_ascii(std::string_view(answer.data() + start, close - start));
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

// The cheap connection test rules out closed ports first. Ownership is settled before the HTTP
// request, so a listener that fails that check is never sent one.
bool ollama_port_has_listener(std::uint16_t port, bool allow_system_account) {
  if (!ollama_port_in_use(port)) return false;
  // The person's own program (the sidecar this service started among them): of this user, and
  // nothing holding it runs in an agents' sandbox. Not merely some listener of this user's.
  bool ours = client::check_loopback_listener(port).has_value();
  // A system account's server (Ollama's installer runs one) is no round's: no round runs as one.
  if (!ours && allow_system_account)
    for (const auto& listener : platform::tcp_listeners_on(port))
      if (listener.uid < kFirstPersonUid && listener.uid != ::geteuid() && listener.takes_ipv4_loopback)
        ours = true;
  return ours && ollama_server_version(port).has_value();
}

std::optional<std::uint16_t> ollama_resolve_port(const OllamaPorts& ports,
                                                 const std::filesystem::path& port_file) {
  // A system account's server is accepted only on the user's port; on the other candidates the
  // listener must pass the check for the person's own programs.
  auto listens = [&](std::uint16_t port) { return ollama_port_has_listener(port, port == ports.user_port); };
  // A regular file only, opened without blocking: a FIFO in its place never hangs a round's start.
  if (auto read = utils::file_io::read_text(port_file, 4096)) {
    const std::string content = std::move(*read);
    if (text::is_valid_utf8(content)) {
      if (auto port = parse_port_text(content)) {
        // The file only expresses a preference among permitted ports. A port outside them is not
        // probed, and a permitted one without a usable server falls through to the candidates.
        if (is_candidate(ports, *port) || (ports.user_port != 0 && *port == ports.user_port)) {
          if (listens(*port)) return port;
          TV_DEBUG(kLog, "ollama.port names {} but it is gone or not ours", *port);
        } else {
          TV_WARN(
              kLog,
              "ollama.port names :{}, which is not a port we may use (reserved elsewhere, or written by an "
              "older build) — ignoring it",
              *port);
        }
      }
    }
  }
  for (auto port : ports.candidates)
    if (listens(port)) return port;
  if (ports.user_port != 0 && listens(ports.user_port)) {
    TV_INFO(kLog, "ollama: adopting the user's own server on :{}", ports.user_port);
    return ports.user_port;
  }
  return std::nullopt;
}

std::optional<std::uint16_t> ollama_resolve_port() {
  auto port = ollama_resolve_port(ollama_ports(), ollama_port_file());
  // The engine of a session that goes through Ollama reaches this one through its door.
  if (port) utils::SessionDoors::of_this_program().set_ollama_port(*port);
  return port;
}

// Always gives a number, so the port returned may have no server behind it; callers learn that
// when their request fails.
std::uint16_t ollama_port_or_default() {
  if (auto port = ollama_resolve_port()) return *port;
  // Where the user said their server is, so that "not reachable" names that address.
  if (auto port = ollama_host_port(std::getenv("OLLAMA_HOST"))) return *port;
  const OllamaPorts ports = ollama_ports();
  return ports.candidates.empty() ? std::uint16_t{21434} : ports.candidates.front();
}

std::string ollama_base_url() {
  return "http://localhost:" + std::to_string(ollama_port_or_default());
}

Result<> write_ollama_port_file(const std::filesystem::path& port_file, std::uint16_t port) {
  std::error_code ec;
  // The error code is not looked at; the result returned is that of the write alone. The bare
  // digits are the form parse_port_text reads back when resolving.
  std::filesystem::create_directories(port_file.parent_path(), ec);
  return utils::atomic_write_file_blocking(port_file, std::to_string(port), 0600);
}

}  // namespace tavrin::integrations::ollama
