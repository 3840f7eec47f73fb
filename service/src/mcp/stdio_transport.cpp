/*
 * Carries bytes between a coroutine and two descriptors by handing blocking POSIX calls to a
 * helper, and folds their failures into plain return values.
 */
#include "mcp/stdio_transport.h"

#include <errno.h>
#include <unistd.h>

#include "platform/owned_fd.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::mcp {

boost::asio::awaitable<std::size_t> FdTransport::read_some(char* out, std::size_t size) {
  int fd = in_fd_;
  auto got = co_await utils::spawn_blocking_and_wait([&]() -> Result<std::size_t> {
    // A signal can interrupt read() before any byte arrives. EINTR therefore tries again, so that
    // it is not mistaken for the end of input.
    for (;;) {
      ssize_t n = ::read(fd, out, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return 0;  // an unreadable input ends the connection like its end
    }
  });
  co_return got ? *got : 0;
}

boost::asio::awaitable<bool> FdTransport::write_all(std::string_view bytes) {
  int fd = out_fd_;
  auto wrote = co_await utils::spawn_blocking_and_wait(
      [&]() -> Result<bool> { return platform::write_all(fd, bytes) == 0; });
  co_return wrote&&* wrote;
}

}  // namespace tavrin::mcp
