// wirrel: the speech sidecar. `wirrel serve --port N` serves whisper transcription on
// 127.0.0.1:N (0 picks a free port) and prints {"status":"ready","port":N} on standard output
// once it accepts connections. It ends on SIGTERM, SIGINT or SIGHUP and when its parent ends.
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "audio_decode.h"
#include "base/log.h"
#include "events.h"
#include "http_server.h"
#include "lifetime.h"
#include "transcriber.h"

namespace {

int usage() {
  std::fputs("usage: wirrel serve --port PORT\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrin::wirrel;
  std::uint16_t port = 0;
  if (argc != 4 || std::strcmp(argv[1], "serve") != 0 || std::strcmp(argv[2], "--port") != 0) return usage();
  std::string_view port_text = argv[3];
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc{} || end != port_text.data() + port_text.size()) return usage();

  const pid_t parent = ::getppid();
  // ggml would otherwise start gdb on its own abort to print a backtrace.
  ::setenv("GGML_NO_BACKTRACE", "1", 0);
  block_stop_signals();
  std::signal(SIGPIPE, SIG_IGN);
  tavrin::log::init_logging("warn");
  install_whisper_log();

  static Transcriber transcriber;
  auto server = HttpServer::bind(port, transcriber, ffmpeg_program());
  if (!server) {
    std::fprintf(stderr, "wirrel: %s\n", server.error().to_string().c_str());
    return 1;
  }
  (*server)->start();
  std::string ready = ready_line((*server)->port());
  std::fwrite(ready.data(), 1, ready.size(), stdout);
  std::fflush(stdout);

  wait_for_stop(parent);
  // Work in progress is abandoned: uploads live in unlinked files, and the client sees its
  // connection close.
  std::fflush(stderr);
  ::_exit(0);
}
