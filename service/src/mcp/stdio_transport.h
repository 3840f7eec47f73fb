// The MCP connection over two file descriptors (the process's standard input and output). Reads
// and writes run on the blocking pool, so any kind of descriptor works (pipe, file, terminal).
#pragma once

#include "mcp/mcp_transport.h"

namespace tavrin::mcp {

class FdTransport final : public McpTransport {
 public:
  FdTransport(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {}

  boost::asio::awaitable<std::size_t> read_some(char* out, std::size_t size) override;
  boost::asio::awaitable<bool> write_all(std::string_view bytes) override;

 private:
  int in_fd_;
  int out_fd_;
};

}  // namespace tavrin::mcp
