/*
 * Keeps console output from stopping the process: failed writes are only counted, SIGPIPE is
 * ignored, and closed standard descriptors are filled with /dev/null.
 */
#include "utils/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace tavrin::utils {
namespace {

std::atomic<std::uint64_t> g_dropped{0};

}  // namespace

void console_print(std::string_view text) {
  // fwrite may only fill a buffer, so the flush result is needed too; a text that fails at both
  // steps counts once.
  const bool written = std::fwrite(text.data(), 1, text.size(), stderr) == text.size();
  const bool flushed = std::fflush(stderr) == 0;
  if (!written || !flushed) {
    g_dropped.fetch_add(1, std::memory_order_relaxed);
    std::clearerr(stderr);
  }
}

std::uint64_t dropped_console_writes() {
  return g_dropped.load(std::memory_order_relaxed);
}

ConsoleWrite stderr_console() {
  return [](std::string_view text) { console_print(text); };
}

void ignore_broken_pipes() {
  std::signal(SIGPIPE, SIG_IGN);
}

void reopen_closed_std_streams() {
  // Going upwards matters: when fd is reached, every lower number is already in use.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    // open() takes the lowest free number, which is this one.
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace tavrin::utils
