#include "http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

#include "transcriber.h"

namespace tavrin::wirrel {
namespace {

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// A server going away ends the connections it serves and joins their threads: a client halfway
// through its request head (which the server would wait a minute for) sees its connection end.
TEST(HttpServer, GoingAwayEndsTheOpenConnections) {
  Transcriber transcriber;
  auto server = HttpServer::bind(0, transcriber, "ffmpeg");
  ASSERT_TRUE(server) << server.error().to_string();
  (*server)->start();
  const int halfway = connect_to((*server)->port());
  ASSERT_GE(halfway, 0);
  constexpr std::string_view kPartial = "POST /v1/models/load HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  ASSERT_EQ(::write(halfway, kPartial.data(), kPartial.size()), static_cast<ssize_t>(kPartial.size()));
  server->reset();
  char c = 0;
  EXPECT_LE(::read(halfway, &c, 1), 0);
  ::close(halfway);
}

}  // namespace
}  // namespace tavrin::wirrel
