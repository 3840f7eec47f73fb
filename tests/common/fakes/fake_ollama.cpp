// A stand-in for the `ollama` program, for tests. `--version` prints "ollama version is X";
// `serve` prints the OLLAMA_* settings it was given and answers GET /api/version with
// {"version":"X"} (anything else: 404) on the address in OLLAMA_HOST ("127.0.0.1:<port>").
// X is the first word of the file <program>.version, read at start ("0.0.0" without one), so a
// test can give a replaced program a new version.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

std::string version_of(const char* program) {
  std::ifstream in(std::string(program) + ".version");
  std::string word;
  if (in >> word) return word;
  return "0.0.0";
}

void answer(int conn, const std::string& version) {
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::read(conn, buf, sizeof buf);
    if (n <= 0) return;
    request.append(buf, static_cast<std::size_t>(n));
  }
  std::string status = "404 Not Found", body = "404 page not found";
  if (request.starts_with("GET /api/version ")) {
    status = "200 OK";
    body = "{\"version\":\"" + version + "\"}";
  }
  std::string reply = "HTTP/1.1 " + status +
                      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body;
  (void)!::write(conn, reply.data(), reply.size());
}

int serve(const std::string& version) {
  for (const char* name :
       {"OLLAMA_HOST", "OLLAMA_KEEP_ALIVE", "OLLAMA_NUM_PARALLEL", "OLLAMA_MAX_LOADED_MODELS"}) {
    const char* value = std::getenv(name);
    std::printf("%s=%s\n", name, value ? value : "");
  }
  std::fflush(stdout);
  const char* host = std::getenv("OLLAMA_HOST");
  const char* colon = host ? std::strrchr(host, ':') : nullptr;
  if (!colon) {
    std::fprintf(stderr, "OLLAMA_HOST has no port\n");
    return 2;
  }
  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(std::atoi(colon + 1)));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(sock, 16) != 0) {
    std::fprintf(stderr, "Error: listen tcp %s: %s\n", host, std::strerror(errno));
    return 1;
  }
  for (;;) {
    int conn = ::accept(sock, nullptr, nullptr);
    if (conn < 0) continue;
    answer(conn, version);
    ::close(conn);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string version = version_of(argv[0]);
  if (argc > 1 && std::string(argv[1]) == "--version") {
    std::cout << "ollama version is " << version << "\n";
    return 0;
  }
  if (argc > 1 && std::string(argv[1]) == "serve") return serve(version);
  std::cerr << "usage: ollama serve | ollama --version\n";
  return 2;
}
