// Reads lines from a pipe through a buffer of fixed size, optionally up to a deadline.
//
// The reader owns its file descriptor and closes it when it goes away. Moving it keeps what is
// already buffered, so a line read on one thread and the rest read on another lose nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace tavrin::platform {

class LineReader {
 public:
  enum class Status {
    line,       // `line` holds one line with its line feed, or the last bytes before the end
    end,        // the stream is at its end and nothing was left
    error,      // a read failed; error_text() says why
    timed_out,  // the deadline passed first; what was read of the line stays buffered
  };

  explicit LineReader(int fd, std::size_t capacity = 8192);
  ~LineReader();
  LineReader(LineReader&& other) noexcept;
  LineReader& operator=(LineReader&& other) noexcept;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Reads up to and including the next line feed into `line` (cleared first). The bytes are
  // handed over unchanged, whatever their encoding.
  Status read_line(std::string& line, std::optional<std::chrono::steady_clock::time_point> deadline = {});

  // The operating system's text for the last failed read.
  const std::string& error_text() const { return error_; }

 private:
  // Refills the buffer once; false at the end of the stream, on an error or past the deadline.
  bool fill(std::optional<std::chrono::steady_clock::time_point> deadline, Status& why);

  int fd_ = -1;
  std::size_t capacity_;
  std::string buffer_;   // bytes read and not yet handed out
  std::string partial_;  // the start of a line longer than what the buffer held
  std::string error_;
};

}  // namespace tavrin::platform
