// The byte stream an MCP connection runs over (the process's standard streams or one end of an
// in-memory duplex), and the line reader both sides of a connection use: one message per line.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrin::mcp {

class McpTransport {
 public:
  virtual ~McpTransport() = default;
  // Up to `size` bytes into `out`; 0 at the end of input.
  virtual boost::asio::awaitable<std::size_t> read_some(char* out, std::size_t size) = 0;
  // All of `bytes`, waiting while the other side's buffer is full; false when it is gone.
  virtual boost::asio::awaitable<bool> write_all(std::string_view bytes) = 0;
};

// Splits the input into lines. A line longer than the bound is reported once as too long and
// the rest of it is read past up to its line feed, so one huge line never sits in memory.
class LineReader {
 public:
  enum class Status { line, too_long, end };
  struct Next {
    Status status = Status::end;
    std::string text;  // without the line feed and a carriage return before it
  };

  explicit LineReader(McpTransport& transport, std::size_t max_line)
      : transport_(transport), max_line_(max_line) {}

  boost::asio::awaitable<Next> next();

 private:
  McpTransport& transport_;
  std::size_t max_line_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no line feed
  bool discarding_ = false;
  bool ended_ = false;
};

}  // namespace tavrin::mcp
