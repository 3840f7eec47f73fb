#include "http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/file.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "audio_decode.h"
#include "base/log.h"
#include "codec/json_read.h"
#include "events.h"
#include "multipart.h"
#include "platform/thread_group.h"
#include "read_deadlines.h"
#include "request_guard.h"
#include "scratch_file.h"
#include "transcriber.h"
#include "transcription_form.h"

namespace tavrin::wirrel {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

constexpr std::string_view kLog = "wirrel::http";
constexpr std::uint64_t kMaxLoadBody = 64 * 1024;
constexpr std::uint64_t kMaxOtherBody = 64 * 1024;
// Four hours of 48 kHz stereo 16-bit WAV, with room for the form around it.
constexpr std::uint64_t kMaxUpload = 6ull * 1024 * 1024 * 1024;
// Each connection has a thread: their number is bounded, and its reads are bounded in time, so
// idle or trickling clients cannot pile up.
constexpr int kMaxConnections = 64;
// Each limit is armed once around a whole read of a head or a body, not for each piece that
// arrives.
constexpr std::chrono::seconds kHeadReadLimit{60};
constexpr std::chrono::seconds kSmallBodyReadLimit{60};
// An upload of the full 6 GiB has to average about 3.6 MB/s to fit into 30 minutes.
constexpr std::chrono::minutes kUploadReadLimit{30};

struct LoadModelRequest {
  std::string path;
  bool no_gpu = false;
};
template <class V>
void describe(V& v, LoadModelRequest& r) {
  v.record("LoadModelRequest");
  v(codec::field("path", r.path));
  // May be left out of the request, and is then false; `path` has no such default.
  v(codec::field("no_gpu", r.no_gpu).or_default());
}

// Sends one whole response and closes the sending side. Errors are dropped, since the connection
// ends after this answer in either case.
void send(tcp::socket& sock, http::status status, std::string_view content_type, std::string body) {
  http::response<http::string_body> res{status, 11};
  res.set(http::field::content_type, content_type);
  res.keep_alive(false);
  res.body() = std::move(body);
  // Sets Content-Length from the body, so it has to come after the body is assigned.
  res.prepare_payload();
  beast::error_code ec;
  http::write(sock, res, ec);
  sock.shutdown(tcp::socket::shutdown_send, ec);
}

void send_text(tcp::socket& sock, http::status status, std::string body) {
  send(sock, status, "text/plain; charset=utf-8", std::move(body));
}

void send_error(tcp::socket& sock, http::status status, std::string_view code, std::string_view message) {
  send(sock, status, "application/json", error_body(code, message));
}

// Answers "Expect: 100-continue" so that clients which wait for it send their body.
void continue_if_expected(tcp::socket& sock, const http::request_header<>& head) {
  auto expect = head[http::field::expect];
  // The comparison ignores case; a missing header reads as empty and returns here.
  if (!beast::iequals(expect, "100-continue")) return;
  http::response<http::empty_body> res{http::status::continue_, 11};
  beast::error_code ec;
  http::write(sock, res, ec);
}

// Writes each event line as one chunk, at once; notes when the client has gone.
class ChunkedEvents final : public TranscriptSink {
 public:
  explicit ChunkedEvents(tcp::socket& sock) : sock_(sock) {}

  // Sends the head alone, leaving the chunks to follow. The status is 200 from here on, so a later
  // failure can only be told as an error event.
  bool start() {
    http::response<http::empty_body> res{http::status::ok, 11};
    res.set(http::field::content_type, "application/x-ndjson");
    res.set(http::field::cache_control, "no-cache");
    res.keep_alive(false);
    res.chunked(true);
    http::response_serializer<http::empty_body> sr{res};
    beast::error_code ec;
    http::write_header(sock_, sr, ec);
    if (ec) gone_ = true;
    return !gone_;
  }
  // After the first failed write this does nothing, so the transcriber's callbacks need no error
  // handling of their own.
  void write_line(const std::string& line) {
    if (gone_) return;
    beast::error_code ec;
    net::write(sock_, http::make_chunk(net::buffer(line)), ec);
    if (ec) gone_ = true;
  }
  // The last chunk marks the stream as complete; without it the client can tell that the stream
  // was cut short.
  void finish() {
    if (gone_) return;
    beast::error_code ec;
    net::write(sock_, http::make_chunk_last(), ec);
    sock_.shutdown(tcp::socket::shutdown_send, ec);
  }

  void on_progress(int percent) override { write_line(progress_line(percent)); }
  void on_language(std::string_view code) override {
    // The service reads the detected language from this line of the error output.
    std::fprintf(stderr, "auto-detected language: %.*s\n", static_cast<int>(code.size()), code.data());
    std::fflush(stderr);
  }
  void on_segment(double start, double end, std::string_view text) override {
    write_line(segment_line(start, end, text));
  }
  // whisper asks often; the socket is looked at every 200 ms, so a client that hangs up while
  // whisper computes (and nothing is written) stops the run too.
  bool cancelled() override {
    if (gone_) return true;
    auto now = std::chrono::steady_clock::now();
    // After a look at 1000 ms, calls at 1050 and 1199 return false without touching the socket,
    // and the call at 1200 looks again.
    if (now - last_check_ < std::chrono::milliseconds(200)) return false;
    last_check_ = now;
    pollfd pfd{sock_.native_handle(), POLLRDHUP, 0};
    // The zero timeout makes poll return at once. POLLRDHUP, the peer closing its sending side, is
    // reported only because it was asked for above; POLLHUP and POLLERR come unasked.
    if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR))) gone_ = true;
    return gone_;
  }

 private:
  tcp::socket& sock_;
  // Goes from false to true once and is never reset, so writes and cancelled() agree from then on.
  std::atomic<bool> gone_{false};
  std::chrono::steady_clock::time_point last_check_{};
};

}  // namespace

struct HttpServer::Impl {
  // Never run: sockets and acceptor need it to exist but use only blocking calls. Declared before
  // the acceptor, which is built from it.
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  Transcriber& transcriber;
  std::string ffmpeg;
  std::uint16_t port = 0;
  std::thread accept_thread;
  std::atomic<int> connections{0};
  ReadDeadlines deadlines;
  // After the members the connections use: stopped and joined first.
  platform::ThreadGroup connection_threads;

  Impl(Transcriber& t, std::string f) : transcriber(t), ffmpeg(std::move(f)) {}

  void accept_loop() {
    while (true) {
      // A new socket each round, because the previous one may have been moved into its thread.
      tcp::socket sock(ioc);
      beast::error_code ec;
      acceptor.accept(sock, ec);
      if (ec) {
        // Shutting down a listening socket on Linux makes accept fail with invalid_argument, which
        // is how the destructor ends this loop. Other errors are logged and the loop goes on.
        if (ec == net::error::operation_aborted || ec == net::error::bad_descriptor ||
            ec == net::error::invalid_argument) {
          return;  // the acceptor was shut down
        }
        TV_WARN(kLog, "accept failed: {}", ec.message());
        continue;
      }
      // fetch_add returns the count before this connection: with 63 open the new one gets 63 and
      // is admitted, with 64 open it gets 64 and is refused. Every path that ends a counted
      // connection has to subtract it again.
      if (connections.fetch_add(1) >= kMaxConnections) {
        connections.fetch_sub(1);
        TV_WARN(kLog, "{} connections open, the most allowed; refusing another", kMaxConnections);
        send_text(sock, http::status::service_unavailable, "Too many connections");
        continue;
      }
      const bool started =
          connection_threads.start([this, s = std::move(sock)](std::stop_token stop) mutable {
            // The server's end shuts the socket down, which ends whatever read or write is under way.
            std::stop_callback end(stop, [&s] { ::shutdown(s.native_handle(), SHUT_RDWR); });
            serve(s);
            connections.fetch_sub(1);
          });
      if (!started) {
        connections.fetch_sub(1);
        TV_WARN(kLog, "could not start a connection's thread");
      }
    }
  }

  void serve(tcp::socket& sock) {
    beast::error_code ec;
    sock.set_option(tcp::no_delay(true), ec);
    // Reading the head may also pull in the first bytes of the body. They stay in this buffer, so
    // the body read has to be given the same one.
    beast::flat_buffer buffer;
    http::request_parser<http::empty_body> head;
    // The right limit depends on the route, which is known only after the head; each body parser
    // below sets its own.
    head.body_limit(boost::none);
    {
      // The block ends the deadline together with the read, so time spent handling the request
      // does not count against it.
      auto armed = deadlines.arm(sock.native_handle(), kHeadReadLimit);
      http::read_header(sock, buffer, head, ec);
    }
    if (ec) return;
    const auto& req = head.get();
    // Browsers add Origin to cross-origin requests, so a request that carries one is refused
    // whatever its value. Host is checked against the port actually bound.
    if (!host_allowed(req[http::field::host], port) || req.count(http::field::origin) > 0) {
      send_text(sock, http::status::forbidden, "Forbidden");
      return;
    }
    std::string_view target = req.target();
    // Drops the query: "/v1/models/load?x=1" becomes "/v1/models/load". Without a '?' find gives
    // npos and the whole target stays.
    target = target.substr(0, target.find('?'));
    const bool post = req.method() == http::verb::post;
    if (post && target == "/v1/models/load") return load_model(sock, buffer, head);
    if (post && target == "/v1/audio/transcriptions") return transcribe(sock, buffer, head);

    // Read (and drop) a small body first: closing with unread data would reset the connection
    // before the client sees the answer.
    http::request_parser<http::string_body> rest(std::move(head));
    rest.body_limit(kMaxOtherBody);
    {
      auto armed = deadlines.arm(sock.native_handle(), kSmallBodyReadLimit);
      // The result is not looked at: the refusal is sent whether or not the body arrived whole.
      http::read(sock, buffer, rest, ec);
    }
    // POST to these paths was handled above, so only other methods get here.
    if (target == "/v1/models/load" || target == "/v1/audio/transcriptions") {
      send_text(sock, http::status::method_not_allowed, "Method not allowed");
    } else {
      send_text(sock, http::status::not_found, "Not found");
    }
  }

  void load_model(tcp::socket& sock, beast::flat_buffer& buffer,
                  http::request_parser<http::empty_body>& head) {
    // Carries the parsed head over into a parser that stores a body. This works only while no body
    // has been parsed yet.
    http::request_parser<http::string_body> parser(std::move(head));
    parser.body_limit(kMaxLoadBody);
    continue_if_expected(sock, parser.get().base());
    beast::error_code ec;
    {
      auto armed = deadlines.arm(sock.native_handle(), kSmallBodyReadLimit);
      http::read(sock, buffer, parser, ec);
    }
    if (ec == http::error::body_limit)
      return send_text(sock, http::status::payload_too_large, "Request body too large");
    // The body did not arrive whole, through a broken connection or the deadline, so there is no
    // request to answer.
    if (ec) return;
    auto request = codec::from_json_text<LoadModelRequest>(parser.get().body());
    if (!request) {
      return send_text(sock, http::status::bad_request,
                       "Invalid load request: " + request.error().to_string());
    }
    auto loaded = transcriber.load(request->path, request->no_gpu);
    if (!loaded) {
      const auto& message = loaded.error().to_string();
      TV_WARN(kLog, "{}", message);
      // A not_found error becomes 404; every other load failure becomes 422.
      auto status = loaded.error().is(ErrorKind::not_found) ? http::status::not_found
                                                            : http::status::unprocessable_entity;
      return send_text(sock, status, message);
    }
    send(sock, http::status::ok, "application/json", "{\"status\":\"loaded\"}");
  }

  void transcribe(tcp::socket& sock, beast::flat_buffer& buffer,
                  http::request_parser<http::empty_body>& head) {
    // The upload goes to an unlinked scratch file, so a long recording never sits in memory
    // twice and nothing is left behind.
    auto scratch = ScratchFile::create();
    if (!scratch)
      return send_error(sock, http::status::internal_server_error, "internal", scratch.error().to_string());
    // Copied now, because the move into the next parser takes the header fields along.
    const std::string content_type(head.get()[http::field::content_type]);

    http::request_parser<http::file_body> parser(std::move(head));
    parser.body_limit(kMaxUpload);
    beast::error_code ec;
    beast::file body_file;
    // The body file closes the descriptor it is given. A duplicate leaves the scratch file's own
    // open for the mapping below.
    body_file.native_handle(::dup(scratch->fd()));
    parser.get().body().reset(std::move(body_file), ec);
    if (ec) return send_error(sock, http::status::internal_server_error, "internal", ec.message());
    // Sent only once the scratch file is ready to receive, so a waiting client is not asked for a
    // body that could not be stored.
    continue_if_expected(sock, parser.get().base());
    {
      auto armed = deadlines.arm(sock.native_handle(), kUploadReadLimit);
      http::read(sock, buffer, parser, ec);
    }
    if (ec == http::error::body_limit) {
      return send_error(sock, http::status::payload_too_large, "invalid_request", "the upload is too large");
    }
    if (ec) return;

    // Checked only after the whole body is read, as are the form and the model, so the client can
    // see the refusal instead of a reset connection.
    auto boundary = multipart_boundary(content_type);
    if (!boundary) {
      return send_error(sock, http::status::bad_request, "invalid_request",
                        "expected a multipart/form-data body");
    }
    // The parts are parsed out of this mapping, so it has to stay in scope until decoding is done.
    auto mapped = MappedFile::map(scratch->fd());
    if (!mapped)
      return send_error(sock, http::status::internal_server_error, "internal", mapped.error().to_string());
    auto parts = parse_multipart(mapped->bytes(), *boundary);
    if (!parts)
      return send_error(sock, http::status::bad_request, "invalid_request", parts.error().to_string());
    auto form = read_transcription_form(*parts);
    if (!form)
      return send_error(sock, http::status::bad_request, "invalid_request", form.error().to_string());
    // The model and the prompt are checked before decoding, which may have to run ffmpeg, and
    // while a status code can still be sent.
    if (!transcriber.has_model()) {
      return send_error(sock, http::status::conflict, "model_not_loaded", "no model is loaded");
    }
    if (auto prompt = transcriber.check_prompt(form->options.prompt); !prompt)
      return send_error(sock, http::status::bad_request, "invalid_request", prompt.error().to_string());

    auto audio = decode_audio(form->file->content, ffmpeg);
    if (!audio) {
      const std::string message = audio.error().to_string();
      // Bytes that cannot be decoded are the client's to change, hence 400; a decoder that could
      // not run is the server's trouble, hence 500 and a warning.
      if (audio.error().is(ErrorKind::invalid_input))
        return send_error(sock, http::status::bad_request, "invalid_audio", message);
      TV_WARN(kLog, "{}", message);
      return send_error(sock, http::status::internal_server_error, "decoder_unavailable", message);
    }

    ChunkedEvents events(sock);
    if (!events.start()) return;
    auto text = transcriber.transcribe(*audio, form->options, events);
    if (text) {
      // The whole text follows the segments as the closing event. When the run fails because the
      // client has gone, neither an error line nor a warning is written.
      events.write_line(result_line(*text));
    } else if (!events.cancelled()) {
      TV_WARN(kLog, "transcription failed: {}", text.error().to_string());
      events.write_line(error_line(text.error().to_string()));
    }
    events.finish();
  }
};

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() {
  // Not joinable when start() was never called; then there is no accept loop to wake.
  if (impl_->accept_thread.joinable()) {
    // Wakes the blocking accept with an error; closing the acceptor under it would race.
    ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
    impl_->accept_thread.join();
  }
  // No connection starts now: the open ones are ended and joined.
  impl_->connection_threads.stop();
}

Result<std::unique_ptr<HttpServer>> HttpServer::bind(std::uint16_t port, Transcriber& transcriber,
                                                     std::string ffmpeg) {
  auto impl = std::make_unique<Impl>(transcriber, std::move(ffmpeg));
  beast::error_code ec;
  tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
  impl->acceptor.open(endpoint.protocol(), ec);
  // Each step runs only if the one before succeeded, so `ec` keeps the first failure for the
  // message.
  if (!ec) impl->acceptor.bind(endpoint, ec);
  // From here the kernel queues incoming connections, so clients that connect before start() wait
  // for the accept loop.
  if (!ec) impl->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return fail("Failed to listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
  // With port 0 the system picks one, so the real number is read back after binding; port() and
  // the Host check use it.
  impl->port = impl->acceptor.local_endpoint().port();
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

std::uint16_t HttpServer::port() const {
  return impl_->port;
}

// Call it once: assigning over a running std::thread would end the process. The thread uses the
// Impl directly, which stays alive until the destructor has joined it.
void HttpServer::start() {
  impl_->accept_thread = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

}  // namespace tavrin::wirrel
