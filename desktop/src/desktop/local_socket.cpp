/*
 * Lets copies of the application find, ask and replace each other over Unix-domain sockets. A
 * server gets its descriptor either from `serve_local_socket`, which binds the path itself, or
 * from a claim or take-over made under a lock on the folder; both ways end in
 * `serve_claimed_socket`, whose thread answers one connection at a time. The asking side connects,
 * sends a line and reads one back. A socket file outlives its process, so whether a copy still
 * runs is judged by connecting, not by the file being there.
 */
#include "desktop/local_socket.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "desktop/app_log.h"
#include "desktop/app_threads.h"
#include "platform/thread_group.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {
namespace {

// False when the path and its closing NUL do not fit `sun_path`: with Linux's 108 bytes, 107 is
// the longest path taken. Refusing matters because a shortened path would name another file.
bool fill_address(sockaddr_un& addr, const fs::path& path) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return true;
}

// A peer has this long for each byte of its line, so one that connects and says nothing does
// not hold the socket (or the application's quit) for ever.
constexpr std::chrono::seconds kPeerPatience{5};

// Reads byte by byte up to a newline, 256 bytes, a stop, a timeout, a hang-up or an error. In each
// case it returns what has arrived, without the newline, so the caller cannot tell a cut line from
// a whole one.
std::string read_peer_line(int fd, std::stop_token stop) {
  std::string line;
  char c = 0;
  while (line.size() < 256 && platform::wait_readable(stop, fd, kPeerPatience) && ::read(fd, &c, 1) == 1 &&
         c != '\n')
    line += c;
  return line;
}

void write_line(int fd, std::string_view text) {
  std::string line(text);
  line += '\n';
  // A peer that hung up meanwhile must not end this process with SIGPIPE.
  [[maybe_unused]] auto n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
}

// The kernel records these credentials, so they do not depend on what the peer sends. A failed
// lookup counts as a stranger.
bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

}  // namespace

std::optional<fs::path> runtime_socket_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  if (runtime != nullptr && *runtime != '\0' && fs::is_directory(runtime, ec)) return fs::path(runtime);
  fs::path dir = fmt::format("/tmp/quobel-{}", ::getuid());
  ::mkdir(dir.c_str(), 0700);
  // The result of mkdir is not looked at, since the folder usually exists already; this check
  // decides. lstat does not follow a symbolic link, so a link under that name fails S_ISDIR. A
  // mode of 0750 fails too, as 0750 & 077 leaves 050.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0)
    return std::nullopt;
  return dir;
}

std::string quit_event_name() {
  std::string name(kProductTitle);
  for (auto& c : name)
    if (c == ' ') c = '-';
  return name + "-quit-on-request";
}

std::optional<fs::path> control_socket_path(long pid) {
  auto dir = runtime_socket_dir();
  if (!dir) return std::nullopt;
  return *dir / fmt::format("{}-{}.control", kProductTitle, pid);
}

namespace {

// Whether nobody listens on the socket file at `path` any more: connecting is refused. A copy
// that still runs accepts, whatever process now has the pid in the name.
bool nobody_listens(const fs::path& path) {
  // True only on a definite refusal. Each failure before that gives false, so the sweep keeps a
  // file it could not judge.
  sockaddr_un addr{};
  if (!fill_address(addr, path)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // `errno` is read before close, which may overwrite it. The socket does not block, so a listener
  // with a full queue gives EAGAIN and counts as alive.
  const bool refused =
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED;
  ::close(fd);
  return refused;
}

}  // namespace

std::size_t sweep_stale_control_sockets(long own_pid) {
  auto dir = runtime_socket_dir();
  if (!dir) return 0;
  const std::string prefix = fmt::format("{}-", kProductTitle);
  constexpr std::string_view suffix = ".control";
  std::size_t swept = 0;
  std::error_code ec;
  for (fs::directory_iterator it(*dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) continue;
    // The middle of the name: "Quobel-412.control" gives "412". The subtraction cannot wrap,
    // because the prefix ends in "-", which the suffix does not contain, so the two cannot overlap
    // in a name.
    const std::string_view digits =
        std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
    if (it->path() == control_socket_path(own_pid)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) continue;
    if (!nobody_listens(it->path())) continue;
    if (::unlink(it->path().c_str()) == 0) {
      ++swept;
      append_app_log("launch", fmt::format("removed {}, left by a copy that is gone", name));
    }
  }
  return swept;
}

bool serve_local_socket(const fs::path& path, std::function<std::string(std::string_view)> answer,
                        std::function<bool(std::string_view)> stop_after) {
  sockaddr_un addr{};
  if (!fill_address(addr, path)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::unlink(path.c_str());
  // bind creates the socket file with the umask applied, so group and others get no access from
  // the start. The umask belongs to the whole process and is put back right after.
  mode_t old = ::umask(077);
  int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (bound != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return false;
  }
  return serve_claimed_socket(fd, std::move(answer), std::move(stop_after));
}

// Owns `fd` from the call on: the thread closes it when its loop ends, and this function closes it
// when the thread cannot be started.
bool serve_claimed_socket(int fd, std::function<std::string(std::string_view)> answer,
                          std::function<bool(std::string_view)> stop_after) {
  if (fd < 0) return false;
  const bool started = app_threads().start(
      [fd, answer = std::move(answer), stop_after = std::move(stop_after)](std::stop_token stop) {
        while (platform::wait_readable(stop, fd)) {
          int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
          if (conn < 0) {
            // These concern one connection or an interrupted call, so the service goes on; other
            // errors end it.
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
            break;
          }
          if (!peer_is_us(conn)) {
            ::close(conn);
            continue;
          }
          std::string line = read_peer_line(conn, stop);
          // A stop can cut the read short, and `answer` must not act on half a line.
          if (stop.stop_requested()) {
            ::close(conn);
            break;
          }
          write_line(conn, answer(line));
          ::close(conn);
          // Asked after the reply is sent and the connection closed, so the peer has its answer
          // before the service ends.
          if (stop_after && stop_after(line)) break;
        }
        ::close(fd);
      });
  if (!started) ::close(fd);
  return started;
}

std::optional<LocalListener> local_socket_listener(const fs::path& path) {
  sockaddr_un addr{};
  if (!fill_address(addr, path)) return std::nullopt;
  // Non-blocking because bind_local_socket calls this with the folder locked: waiting on a full
  // queue would hold up the other claims as well.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::nullopt;
  std::optional<LocalListener> listener;
  // A listener whose queue is full (EAGAIN) still listens, but says nothing of itself here.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0)
      listener = LocalListener{static_cast<long>(cred.pid), static_cast<unsigned>(cred.uid)};
  } else if (errno == EAGAIN) {
    listener = LocalListener{0, static_cast<unsigned>(::getuid())};
  }
  ::close(fd);
  return listener;
}

namespace {

// `path` bound in its folder under the folder's lock, unless `only_free` and a process listens
// there: the name's file (a socket nobody listens on, or one another program holds) removed first.
int bind_local_socket(const fs::path& path, bool only_free) {
  sockaddr_un addr{};
  if (!fill_address(addr, path)) return -1;
  // Serves both as the lock and as the folder in which unlinkat removes the old name.
  const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return -1;
  int fd = -1;
  // Held only across the check and the bind: another claim waits that long, then sees ours.
  if (::flock(folder, LOCK_EX) == 0) {
    if (!only_free || !local_socket_listener(path)) {
      fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd >= 0) {
        ::unlinkat(folder, path.filename().c_str(), 0);
        mode_t old = ::umask(077);
        const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::umask(old);
        // listen belongs under the lock too: a socket that is bound but not listening refuses
        // connections, so the next claim would take it for a dead one and remove it.
        if (bound != 0 || ::listen(fd, 8) != 0) {
          ::close(fd);
          fd = -1;
        }
      }
    }
    ::flock(folder, LOCK_UN);
  }
  ::close(folder);
  return fd;
}

}  // namespace

int claim_local_socket(const fs::path& path) {
  return bind_local_socket(path, true);
}

int take_over_local_socket(const fs::path& path) {
  return bind_local_socket(path, false);
}

std::optional<std::string> ask_local_socket(const fs::path& path, std::string_view line) {
  sockaddr_un addr{};
  if (!fill_address(addr, path)) return std::nullopt;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  timeval limit{5, 0};  // a copy that hangs must not hang the one asking
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  write_line(fd, line);
  // An empty stop token never asks to stop, so this read ends by the peer or by its time limit.
  std::string reply = read_peer_line(fd, {});
  ::close(fd);
  return reply;
}

}  // namespace tavrin::desktop
