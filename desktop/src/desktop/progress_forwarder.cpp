#include "desktop/progress_forwarder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "decisions/money_round/log_throttle.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/first_run_files.h"
#include "desktop/shell.h"
#include "text/trim.h"

namespace tavrin::desktop {
namespace {

constexpr std::array<std::string_view, 8> kForwarded = {
    "asset-status-updated",
    "voice-memo-recorded",
    "registry-updated",
    "timeline-updated",
    "transcription-deleted",
    "transcription-cancelled",
    "transcription-retranscribe-queued",
    "transcription-source-deleted",
};

std::mutex table_lock;
std::map<std::string, LiveProgress, std::less<>>& table() {
  static std::map<std::string, LiveProgress, std::less<>> t;
  return t;
}

std::optional<std::string> text_of(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}
std::optional<double> number_of(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// A connected socket that is closed with the object.
struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads the stream's bytes: the reply head, then the body (chunked or until close), handing
// each complete line on.
class StreamReader {
 public:
  StreamReader(int fd, std::chrono::milliseconds idle) : fd_(fd), idle_(idle) {}

  // More bytes into the buffer; false at the end of the stream (error_ set when it failed).
  bool fill() {
    pollfd p{fd_, POLLIN, 0};
    int r;
    do r = ::poll(&p, 1, static_cast<int>(idle_.count()));
    while (r < 0 && errno == EINTR);
    if (r == 0) {
      error_ = fmt::format("no line for {}s", idle_.count() / 1000);
      return false;
    }
    char chunk[8192];
    ssize_t n;
    do n = ::recv(fd_, chunk, sizeof chunk, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      error_ = std::strerror(errno);
      return false;
    }
    if (n == 0) return false;
    raw_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  // One line of the raw bytes (without its CRLF or LF); none at the end of the stream.
  std::optional<std::string> raw_line() {
    while (true) {
      auto nl = raw_.find('\n');
      if (nl != std::string::npos) {
        std::string line = raw_.substr(0, nl);
        raw_.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      if (!fill()) return std::nullopt;
    }
  }
  // Exactly n body bytes of the raw stream.
  std::optional<std::string> raw_bytes(std::size_t n) {
    while (raw_.size() < n)
      if (!fill()) return std::nullopt;
    std::string out = raw_.substr(0, n);
    raw_.erase(0, n);
    return out;
  }
  std::string take_raw() { return std::exchange(raw_, {}); }
  const std::string& error() const { return error_; }

 private:
  int fd_;
  std::chrono::milliseconds idle_;
  std::string raw_;
  std::string error_;
};

}  // namespace

std::optional<LiveProgress> live_progress_for(std::string_view file_path) {
  std::lock_guard lock(table_lock);
  auto it = table().find(file_path);
  if (it == table().end()) return std::nullopt;
  return it->second;
}

std::optional<LiveProgress> live_progress_for_path(std::string_view file_path) {
  if (auto exact = live_progress_for(file_path)) return exact;
  auto slashed = [](std::string_view p) {
    std::string out(p);
    for (auto& c : out)
      if (c == '\\') c = '/';
    return out;
  };
  const std::string wanted = slashed(file_path);
  std::lock_guard lock(table_lock);
  for (const auto& [key, record] : table())
    if (slashed(key) == wanted) return record;
  return std::nullopt;
}

std::optional<std::string> handle_progress_line(std::string_view line) {
  if (!line.starts_with("data:")) return std::nullopt;
  auto message = nlohmann::json::parse(text::trim(line.substr(5)), nullptr, false);
  if (!message.is_object()) return std::nullopt;
  auto event = text_of(message, "event");
  if (!event) return std::nullopt;
  if (*event == "asset-status-updated") {
    auto payload = message.find("payload");
    if (payload != message.end() && payload->is_object()) {
      if (auto path = text_of(*payload, "file_path")) {
        LiveProgress p;
        p.file_path = *path;
        p.item_type = text_of(*payload, "item_type");
        p.status = text_of(*payload, "status").value_or("");
        p.detail = text_of(*payload, "detail");
        p.progress_percent = number_of(*payload, "progress_percent");
        p.transcribed_secs = number_of(*payload, "transcribed_secs");
        p.partial_text = text_of(*payload, "partial_text");
        p.updated_at = std::chrono::steady_clock::now();
        std::lock_guard lock(table_lock);
        table().insert_or_assign(*path, std::move(p));
      }
    }
  }
  for (auto name : kForwarded)
    if (*event == name) return *event;
  return std::nullopt;
}

StreamEnd read_progress_stream(std::uint16_t port, const std::function<void(std::string_view line)>& on_line,
                               std::chrono::milliseconds idle_limit, const std::function<void()>& on_open) {
  std::string url = fmt::format("http://127.0.0.1:{}/progress", port);
  Socket s{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (s.fd < 0) return {false, fmt::format("{}: {}", url, std::strerror(errno))};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return {false, fmt::format("{}: {}", url, std::strerror(errno))};
  std::string request = fmt::format(
      "GET /progress HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAccept: text/event-stream\r\nConnection: "
      "close\r\n\r\n",
      port);
  if (::send(s.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    return {false, fmt::format("{}: {}", url, std::strerror(errno))};

  StreamReader in(s.fd, idle_limit);
  auto fail = [&](std::string_view what) { return StreamEnd{false, fmt::format("{}: {}", url, what)}; };
  auto status_line = in.raw_line();
  if (!status_line) return fail(in.error().empty() ? "the connection closed before a reply" : in.error());
  unsigned status = 0;
  if (status_line->size() >= 12) std::from_chars(status_line->data() + 9, status_line->data() + 12, status);
  if (status == 0) return fail("not an HTTP reply");
  if (status >= 400) return fail(fmt::format("status code {}", status));
  bool chunked = false;
  while (true) {
    auto header = in.raw_line();
    if (!header) return fail(in.error().empty() ? "the connection closed in the reply head" : in.error());
    if (header->empty()) break;
    std::string lower = *header;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.starts_with("transfer-encoding:") && lower.find("chunked") != std::string::npos) chunked = true;
  }
  if (on_open) on_open();

  // The body's lines, from whole chunks or the raw stream.
  std::string pending;
  auto feed = [&](std::string_view bytes) {
    pending.append(bytes);
    std::size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string_view line(pending.data(), nl);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      on_line(line);
      pending.erase(0, nl + 1);
    }
  };
  if (!chunked) {
    feed(in.take_raw());
    while (true) {
      auto bytes = in.raw_bytes(1);
      if (!bytes) break;
      feed(*bytes + in.take_raw());
    }
    if (!in.error().empty()) return fail(in.error());
    return {true, {}};
  }
  while (true) {
    auto size_line = in.raw_line();
    if (!size_line) return in.error().empty() ? StreamEnd{true, {}} : fail(in.error());
    std::size_t size = 0;
    auto [end, ec] = std::from_chars(size_line->data(), size_line->data() + size_line->size(), size, 16);
    if (ec != std::errc()) return fail("a malformed chunk");
    if (size == 0) return {true, {}};
    auto bytes = in.raw_bytes(size + 2);  // the chunk and its CRLF
    if (!bytes) return in.error().empty() ? StreamEnd{true, {}} : fail(in.error());
    feed(std::string_view(*bytes).substr(0, size));
  }
}

void forward_progress_events(Shell& shell, const ProgressHooks& hooks) {
  while (!hooks.stop || !hooks.stop()) {
    auto port = read_vault_daemon_port(current_vault_dir());
    if (port) {
      StreamEnd end = read_progress_stream(
          *port,
          [&](std::string_view line) {
            if (auto name = handle_progress_line(line))
              shell.emit("progress:changed", nlohmann::json(*name).dump(), [](bool) {});
          },
          hooks.idle_limit,
          [&] {
            if (hooks.connected) hooks.connected(*port);
          });
      if (!end.clean) {
        std::string text = fmt::format("progress stream ended: {}", end.error);
        if (decisions::log_throttle_allows("progress", text)) append_app_log("live", text);
      }
    }
    if (hooks.stop && hooks.stop()) return;
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
}

void ensure_progress_forwarder(Shell& shell) {
  static std::once_flag once;
  std::call_once(once, [&shell] { std::thread([&shell] { forward_progress_events(shell); }).detach(); });
}

}  // namespace tavrin::desktop
