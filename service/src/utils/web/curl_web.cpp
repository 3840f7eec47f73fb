/*
 * Turns a WebRequest into libcurl calls and the outcome into a WebReply or an Error. Each request
 * becomes a Transfer: start sets up an easy handle, the callbacks gather the reply or record why
 * it must stop, and finish picks the result. WebClient::request_all drives the transfers on one
 * multi handle in the calling thread, starting another as one ends; request and web_request wrap
 * it. libcurl holds raw pointers to the Transfer and the request's body, so neither may move or
 * die while the handle runs.
 */
#include "utils/web/curl_web.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <deque>

#include "text/case.h"

namespace tavrin::utils {
namespace {

using Clock = std::chrono::steady_clock;

void curl_global_once() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// What a transfer that never completed says of the network: a name that does not resolve is an
// offline machine, a refused connection a host that is down, a silence a timeout.
ErrorKind transport_kind(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ErrorKind::unavailable;
    case CURLE_COULDNT_CONNECT:
      return ErrorKind::refused;
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::timed_out;
    default:
      return ErrorKind::dropped;
  }
}

Error over_cap(std::uint64_t cap) {
  return Error(ErrorKind::invalid_input, fmt::format("larger than {} bytes", cap));
}

// One request under way: its handle, what came back so far and why it stopped early, if it did.
struct Transfer {
  std::size_t index = 0;
  const WebRequest* request = nullptr;
  std::unique_ptr<CURL, EasyDeleter> handle;
  std::unique_ptr<curl_slist, ListDeleter> headers;
  char message[CURL_ERROR_SIZE] = {};
  WebReply reply;
  bool head_taken = false;
  // A status line came and the blank line ending its head has not: the reply stops inside it.
  bool head_open = false;
  Clock::time_point last_data = Clock::now();
  std::optional<Error> failure;

  const WebLimits& limits() const { return request->limits; }

  // Copies the head out of the handle, so it has to run before the handle is freed, and before a
  // sink is called, since the sink is given this head.
  void take_head() {
    head_taken = true;
    CURL* c = handle.get();
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_off_t length = -1;
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) reply.content_length = static_cast<std::uint64_t>(length);
    const char* type = nullptr;
    curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
    if (type) reply.content_type = type;
    // Request -1 means the last one of a redirect chain, and CURLH_HEADER leaves out interim 1xx
    // heads and trailers.
    for (curl_header* h = nullptr; (h = curl_easy_nextheader(c, CURLH_HEADER, -1, h)) != nullptr;)
      reply.headers.emplace_back(h->name, h->value);
  }

  // Returning 0 for a chunk with data makes libcurl abort with a plain write error, so each stop
  // stores its own reason in failure first.
  static std::size_t on_body(char* data, std::size_t, std::size_t size, void* p) {
    auto& self = *static_cast<Transfer*>(p);
    self.last_data = Clock::now();
    if (!self.head_taken) self.take_head();
    const WebLimits& limits = self.limits();
    if (limits.sink) {
      if (limits.sink(self.reply, std::string_view(data, size))) return size;
      self.failure = Error(ErrorKind::cancelled, "stopped by its caller");
      return 0;
    }
    std::string& body = self.reply.body;
    // With a cap of 300, 200 bytes held and a chunk of 150, the sum 350 is over: a failing cap
    // stops here, the other kind keeps 100 more bytes and drops 50. A body of exactly the cap
    // passes.
    if (limits.reply_cap && body.size() + size > *limits.reply_cap) {
      if (limits.over_cap_fails) {
        self.failure = over_cap(*limits.reply_cap);
        return 0;
      }
      // The rest is read and dropped, so a long reply still ends normally.
      body.append(data, static_cast<std::size_t>(*limits.reply_cap - body.size()));
      return size;
    }
    body.append(data, size);
    return size;
  }

  // Follows the head line by line: an interim 100 reply opens and closes it, then the final status
  // line opens it again. Only a blank line closes it, so a cut after any header leaves head_open
  // set for finish.
  static std::size_t on_head_line(char* data, std::size_t, std::size_t size, void* p) {
    auto& self = *static_cast<Transfer*>(p);
    const std::string_view line(data, size);
    if (line.starts_with("HTTP/"))
      self.head_open = true;
    else if (line == "\r\n" || line == "\n")
      self.head_open = false;
    return size;
  }

  static int on_tick(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& self = *static_cast<Transfer*>(p);
    if (self.limits().tick(Clock::now() - self.last_data)) return 0;
    self.failure = Error(ErrorKind::cancelled, "stopped by its caller");
    return 1;
  }

  Result<> start() {
    curl_global_once();
    handle.reset(curl_easy_init());
    if (!handle) return fail("could not start an HTTP client");
    CURL* c = handle.get();
    const WebRequest& r = *request;
    const WebLimits& l = r.limits;
    curl_easy_setopt(c, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, l.redirects > 0 ? 1L : 0L);
    if (l.redirects > 0) curl_easy_setopt(c, CURLOPT_MAXREDIRS, l.redirects);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
    if (l.connect_timeout)
      curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(l.connect_timeout->count()));
    if (l.total_timeout) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(l.total_timeout->count()));
    // An announced length over a failing cap ends the request before any of it is read.
    if (l.reply_cap && l.over_cap_fails && !l.sink)
      curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*l.reply_cap));
    for (const std::string& line : r.headers) {
      // Appending to a non-empty list returns the same first node, so ownership is released before
      // reset; otherwise reset would free the list it was just given. On failure the old list is
      // still owned and gets freed.
      curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
      if (!grown) return fail("could not start an HTTP client");
      (void)headers.release();
      headers.reset(grown);
    }
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (r.method == "GET") {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
      if (r.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, r.method.c_str());
      // libcurl does not copy these bytes, so the request must outlive the transfer; the explicit
      // size lets a body hold zero bytes.
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, r.body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    }
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Transfer::on_head_line);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    if (l.tick) {
      curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Transfer::on_tick);
      curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    }
    curl_easy_setopt(c, CURLOPT_PRIVATE, this);
    last_data = Clock::now();
    return {};
  }

  // The order decides which reason wins: a callback's own failure, the size limit, libcurl's
  // error, then a head cut short. The callback's comes first because libcurl's code would say only
  // that a callback aborted.
  Result<WebReply> finish(CURLcode code) {
    if (failure) return fail(std::move(*failure));
    if (code == CURLE_FILESIZE_EXCEEDED && request->limits.reply_cap)
      return fail(over_cap(*request->limits.reply_cap));
    if (code != CURLE_OK)
      return fail(transport_kind(code),
                  message[0] ? std::string(message) : std::string(curl_easy_strerror(code)));
    // libcurl takes a connection closed inside the head for a reply that ended there.
    if (head_open) return fail(ErrorKind::dropped, "the connection closed inside the reply's head");
    if (!head_taken) take_head();  // a reply without a body
    return std::move(reply);
  }
};

}  // namespace

// The view points into this head's headers, so it is valid only while they live unchanged.
std::optional<std::string_view> WebHead::header(std::string_view name) const {
  const std::string wanted = text::to_lower(name);
  for (const auto& [key, value] : headers)
    if (text::to_lower(key) == wanted) return std::string_view(value);
  return std::nullopt;
}

struct WebClient::Impl {
  std::unique_ptr<CURLM, MultiDeleter> multi;
};

WebClient::WebClient() : impl_(std::make_unique<Impl>()) {
  curl_global_once();
  impl_->multi.reset(curl_multi_init());
}

WebClient::~WebClient() = default;

Result<WebReply> WebClient::request(const WebRequest& request) {
  std::optional<Result<WebReply>> out;
  // request_all has reported the one request before it returns, so out holds a value when it is
  // read.
  request_all(std::span(&request, 1), 1, [&](std::size_t, Result<WebReply> r) { out.emplace(std::move(r)); });
  return std::move(*out);
}

// The outcomes are handed over on the calling thread, outside libcurl's own callbacks. The
// requests are read in place and must stay unchanged until the return.
void WebClient::request_all(std::span<const WebRequest> requests, std::size_t in_flight,
                            const std::function<void(std::size_t, Result<WebReply>)>& on_done) {
  in_flight = std::max<std::size_t>(in_flight, 1);
  CURLM* multi = impl_->multi.get();
  std::deque<Transfer> transfers;  // stable addresses: libcurl keeps pointers to them
  std::size_t next = 0, running = 0;

  // Fills the free slots. A request that cannot start is reported at once and takes no slot, so
  // the loop goes on to the next; with 5 requests and 3 slots, two wait until others end.
  auto launch = [&] {
    while (running < in_flight && next < requests.size()) {
      Transfer& t = transfers.emplace_back();
      t.index = next;
      t.request = &requests[next++];
      if (!multi) {
        on_done(t.index, fail("could not start an HTTP client"));
        continue;
      }
      if (auto started = t.start(); !started) {
        on_done(t.index, fail(std::move(started.error())));
        continue;
      }
      curl_multi_add_handle(multi, t.handle.get());
      ++running;
    }
  };

  launch();
  while (running > 0) {
    int still = 0;
    if (const CURLMcode mc = curl_multi_perform(multi, &still); mc != CURLM_OK) {
      // The client itself broke: every request still under way fails with its words.
      for (Transfer& t : transfers) {
        // A null handle marks a transfer that was already reported.
        if (!t.handle) continue;
        curl_multi_remove_handle(multi, t.handle.get());
        t.handle.reset();
        on_done(t.index, fail(curl_multi_strerror(mc)));
      }
      running = 0;
      launch();
      continue;
    }
    bool finished_any = false;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
      // Removing the handle invalidates msg, so the result is copied out first.
      const CURLcode code = msg->data.result;
      curl_multi_remove_handle(multi, msg->easy_handle);
      --running;
      Result<WebReply> result = t->finish(code);
      // Finished entries stay in the deque until the call returns, so their handle, headers and
      // reply are released here rather than piling up. The null handle also keeps the failure
      // branch above from reporting this one again.
      t->handle.reset();
      t->headers.reset();
      t->reply = WebReply();
      on_done(t->index, std::move(result));
      finished_any = true;
      // A transfer started here must be performed once before there is anything to wait for, which
      // is why finished_any skips the poll below.
      launch();
    }
    // Wait for the sockets only when nothing is left to collect or start.
    if (!finished_any && running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
}

Result<WebReply> web_request(std::string_view method, std::string url, std::vector<std::string> headers,
                             std::string_view body, WebLimits limits) {
  const WebRequest request{std::string(method), std::move(url), std::move(headers), std::string(body),
                           std::move(limits)};
  return WebClient().request(request);
}

// 503 is tested before the range from 500 up, or it would read as server_error. What is below 500
// and has no kind of its own, such as 401, becomes invalid_input.
ErrorKind kind_of_http_status(long status) {
  if (status == 404) return ErrorKind::not_found;
  if (status == 429) return ErrorKind::rate_limited;
  if (status == 503) return ErrorKind::unavailable;
  if (status >= 500) return ErrorKind::server_error;
  return ErrorKind::invalid_input;
}

}  // namespace tavrin::utils
