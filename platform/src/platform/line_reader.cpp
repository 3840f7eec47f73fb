/*
 * Cuts the byte stream of a descriptor into lines. read_line looks for a line feed in buffer_,
 * moves what has none to partial_ and lets fill read once more, until a line feed, the end, an
 * error or the deadline stops it. Bytes after the line feed wait in buffer_ for the next call.
 */
#include "platform/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tavrin::platform {

LineReader::LineReader(int fd, std::size_t capacity) : fd_(fd), capacity_(capacity) {}

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

// The -1 left in `other` keeps its destructor from closing the descriptor too, and makes its fill
// report the end.
LineReader::LineReader(LineReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      capacity_(other.capacity_),
      buffer_(std::move(other.buffer_)),
      partial_(std::move(other.partial_)),
      error_(std::move(other.error_)) {}

LineReader& LineReader::operator=(LineReader&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    capacity_ = other.capacity_;
    buffer_ = std::move(other.buffer_);
    partial_ = std::move(other.partial_);
    error_ = std::move(other.error_);
  }
  return *this;
}

bool LineReader::fill(std::optional<std::chrono::steady_clock::time_point> deadline, Status& why) {
  if (fd_ < 0) {
    why = Status::end;
    return false;
  }
  for (;;) {
    if (deadline) {
      // Rounded up: with 0.4 ms left this polls for 1 ms instead of timing out early.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        why = Status::timed_out;
        return false;
      }
      pollfd pfd{fd_, POLLIN, 0};
      // The cap keeps the wait within an int; a deadline further off is reached in several rounds.
      int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 1'000'000)));
      if (ready < 0 && errno != EINTR) {
        error_ = std::strerror(errno);
        why = Status::error;
        return false;
      }
      if (ready <= 0) continue;  // interrupted, or the wait ended: look at the deadline again
    }
    std::string chunk(capacity_, '\0');
    ssize_t n = ::read(fd_, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = std::strerror(errno);
      why = Status::error;
      return false;
    }
    if (n == 0) {
      why = Status::end;
      return false;
    }
    chunk.resize(static_cast<std::size_t>(n));
    // Replacing buffer_ loses nothing, as read_line has emptied it into partial_ before each call.
    buffer_ = std::move(chunk);
    return true;
  }
}

LineReader::Status LineReader::read_line(std::string& line,
                                         std::optional<std::chrono::steady_clock::time_point> deadline) {
  line.clear();
  for (;;) {
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      line = std::move(partial_);
      partial_.clear();
      line.append(buffer_, 0, nl + 1);
      buffer_.erase(0, nl + 1);
      return Status::line;
    }
    partial_ += buffer_;
    buffer_.clear();
    Status why = Status::end;
    if (fill(deadline, why)) continue;
    // Last bytes without a line feed still count as a line; the next call then reports the end.
    // After a timeout or an error partial_ is kept for a later call.
    if (why == Status::end && !partial_.empty()) {
      line = std::move(partial_);
      partial_.clear();
      return Status::line;
    }
    return why;
  }
}

}  // namespace tavrin::platform
