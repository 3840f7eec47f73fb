/*
 * Pulls bytes from the transport in chunks and cuts them at line feeds, one message per call of
 * next(). Bytes after a returned line stay in buffer_ for the following call, so calls must not
 * overlap.
 */
#include "mcp/mcp_transport.h"

namespace tavrin::mcp {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

std::string without_line_end(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

boost::asio::awaitable<LineReader::Next> LineReader::next() {
  for (;;) {
    // Resuming at scanned_ keeps a line that arrives in many chunks from being searched again from
    // its start.
    std::size_t feed = buffer_.find('\n', scanned_);
    if (feed != std::string::npos) {
      std::string line = buffer_.substr(0, feed);
      buffer_.erase(0, feed + 1);
      scanned_ = 0;
      // This line feed ends a line already reported as too long.
      if (discarding_) {
        discarding_ = false;
        continue;
      }
      // A carriage return still counts: with a bound of 4, "abcd\r\n" is too long.
      if (line.size() > max_line_) co_return Next{Status::too_long, {}};
      co_return Next{Status::line, without_line_end(std::move(line))};
    }
    scanned_ = buffer_.size();
    if (!discarding_ && buffer_.size() > max_line_) {
      // Report it now and drop what came; the rest is read past up to its line feed.
      discarding_ = true;
      buffer_.clear();
      scanned_ = 0;
      co_return Next{Status::too_long, {}};
    }
    if (discarding_) {
      buffer_.clear();
      scanned_ = 0;
    }
    if (ended_) {
      // Input without a final line feed still yields its last line; the call after that answers
      // end.
      if (buffer_.empty() || discarding_) co_return Next{Status::end, {}};
      std::string last = std::move(buffer_);
      buffer_.clear();
      scanned_ = 0;
      co_return Next{Status::line, without_line_end(std::move(last))};
    }
    std::size_t old = buffer_.size();
    buffer_.resize(old + kReadChunk);
    std::size_t got = co_await transport_.read_some(buffer_.data() + old, kReadChunk);
    buffer_.resize(old + got);
    if (got == 0) ended_ = true;
  }
}

}  // namespace tavrin::mcp
