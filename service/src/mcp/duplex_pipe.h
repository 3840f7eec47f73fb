// An in-memory two-way byte channel: two ends, each reading what the other writes. Each
// direction buffers up to a bound; a writer waits while the bound is reached. Dropping an end
// ends the other end's input (after what was written) and fails its further writes.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include "mcp/mcp_transport.h"

namespace tavrin::mcp {

inline constexpr std::size_t kDuplexBufferBytes = 16 * 1024 * 1024;

class BytePipe;

class DuplexEnd final : public McpTransport {
 public:
  DuplexEnd(std::shared_ptr<BytePipe> in, std::shared_ptr<BytePipe> out);
  ~DuplexEnd() override;
  DuplexEnd(const DuplexEnd&) = delete;
  DuplexEnd& operator=(const DuplexEnd&) = delete;

  boost::asio::awaitable<std::size_t> read_some(char* out, std::size_t size) override;
  boost::asio::awaitable<bool> write_all(std::string_view bytes) override;

 private:
  std::shared_ptr<BytePipe> in_;
  std::shared_ptr<BytePipe> out_;
};

std::pair<std::unique_ptr<DuplexEnd>, std::unique_ptr<DuplexEnd>> make_duplex(
    std::size_t capacity = kDuplexBufferBytes);

}  // namespace tavrin::mcp
