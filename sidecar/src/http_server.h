// The sidecar's loopback HTTP server: POST /v1/models/load and POST /v1/audio/transcriptions.
// Each connection is served on a thread of its own with blocking reads and writes, and closed
// after its one answer; at most 64 at once (more are answered 503), and each read has a time
// limit (a request head a minute), so idle clients do not hold threads. Requests whose Host is not this
// loopback address and port, and browser requests (with an Origin), are refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"

namespace tavrin::wirrel {

class Transcriber;

class HttpServer {
 public:
  // Binds 127.0.0.1 at `port` (0 picks a free port). `transcriber` must outlive the server.
  // Fails with the operating system's error text.
  static Result<std::unique_ptr<HttpServer>> bind(std::uint16_t port, Transcriber& transcriber,
                                                  std::string ffmpeg);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const;
  // Starts accepting on a thread of its own; returns at once. Connections are served until the
  // process ends or the server goes away, which ends the open ones (their sockets shut down) and
  // joins their threads.
  void start();

  struct Impl;

 private:
  explicit HttpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavrin::wirrel
