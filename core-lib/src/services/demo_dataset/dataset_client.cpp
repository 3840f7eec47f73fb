/*
 * Downloads a set of URLs over libcurl with a bounded number in flight, all on the calling thread.
 * get_all launches transfers, drives them through one multi handle, and starts the next as each
 * one ends. A Transfer holds the state of one download; its callbacks stop it when it grows too
 * large or falls silent, and finish turns the outcome into a reply or an error. Each URL is
 * reported once through on_done, in order of completion, so the index tells which one it was.
 */
#include "services/demo_dataset/dataset_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

#include "utils/curl_web.h"

namespace tavrin::services::demo {
namespace {

using Clock = std::chrono::steady_clock;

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

// One transfer: its handle, the body so far and why a callback stopped it, if it did.
struct Transfer {
  std::size_t index = 0;
  std::string url;
  const DatasetFetchLimits* limits = nullptr;
  utils::CurlEasy handle;
  char message[CURL_ERROR_SIZE] = {};
  std::string body;
  Clock::time_point last_data = Clock::now();
  std::optional<Error> failure;

  // Any return other than size makes libcurl abort the transfer; the reason is kept in failure for
  // finish to report.
  static std::size_t on_body(char* data, std::size_t, std::size_t size, void* p) {
    auto& self = *static_cast<Transfer*>(p);
    self.last_data = Clock::now();
    // Checked before appending, so body never grows past max_bytes.
    if (self.body.size() + size > self.limits->max_bytes) {
      self.failure = Error(fmt::format("{}: larger than {} bytes", self.url, self.limits->max_bytes));
      return 0;
    }
    self.body.append(data, size);
    return size;
  }

  // Called by libcurl about once a second, also while nothing arrives.
  static int on_tick(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& self = *static_cast<Transfer*>(p);
    // Measures the silence since the last data, not the whole duration, so a slow but steady
    // download goes on.
    if (Clock::now() - self.last_data <= self.limits->stall_timeout) return 0;
    const auto ms = self.limits->stall_timeout.count();
    self.failure =
        Error(ErrorKind::timed_out, ms % 1000 == 0 ? fmt::format("{}: no data for {}s", self.url, ms / 1000)
                                                   : fmt::format("{}: no data for {}ms", self.url, ms));
    return 1;
  }

  Result<> start() {
    handle.reset(curl_easy_init());
    if (!handle) return fail("could not create an HTTP client");
    CURL* c = handle.get();
    utils::set_web_get_options(c, url, limits->connect_timeout, message);
    // Lets libcurl refuse early when the server announces a size over the limit; on_body covers
    // the replies that announce none.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits->max_bytes));
    if (limits->total_timeout)
      curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits->total_timeout->count()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    // libcurl calls the progress function only when NOPROGRESS is 0, and without it on_tick would
    // not detect a stall.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Transfer::on_tick);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    // Lets get_all find its way back from a finished easy handle to this Transfer.
    curl_easy_setopt(c, CURLOPT_PRIVATE, this);
    // The stall clock starts here, so time spent connecting counts as silence too.
    last_data = Clock::now();
    return {};
  }

  Result<DatasetReply> finish(CURLcode code) {
    // Comes first because a callback's abort reaches this point as a general libcurl error code,
    // which would hide the real reason.
    if (failure) return fail(std::move(*failure));
    if (code == CURLE_FILESIZE_EXCEEDED)
      return fail(fmt::format("{}: larger than {} bytes", url, limits->max_bytes));
    if (code != CURLE_OK) {
      // message is filled by libcurl only when it has details to give; otherwise the generic text
      // for the code is used.
      const std::string cause = message[0] ? std::string(message) : std::string(curl_easy_strerror(code));
      return fail(transport_kind(code), fmt::format("error sending request for url ({}): {}", url, cause));
    }
    DatasetReply reply;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &reply.status);
    reply.body = std::move(body);
    return reply;
  }
};

}  // namespace

struct DatasetClient::Impl {
  DatasetFetchLimits limits;
  utils::CurlMulti multi;
};

DatasetClient::DatasetClient(DatasetFetchLimits limits) : impl_(std::make_unique<Impl>()) {
  utils::curl_global_once();
  impl_->limits = limits;
  impl_->multi.reset(curl_multi_init());
}

// Defaulted here, where Impl is complete, as the unique_ptr needs that to delete it.
DatasetClient::~DatasetClient() = default;

Result<DatasetReply> DatasetClient::get(const std::string& url) {
  std::optional<Result<DatasetReply>> out;
  const std::string urls[] = {url};
  get_all(urls, 1, [&](std::size_t, Result<DatasetReply> r) { out.emplace(std::move(r)); });
  // out is filled by now: get_all returns only after it has reported its one URL.
  return std::move(*out);
}

// Blocks until all URLs are reported, and on_done runs inside the loop. The multi handle is shared
// by all calls on this client, and libcurl does not allow two threads to use one at the same time.
void DatasetClient::get_all(std::span<const std::string> urls, std::size_t in_flight,
                            const std::function<void(std::size_t, Result<DatasetReply>)>& on_done) {
  // With 0, launch would start nothing and the call would return without reporting any URL.
  in_flight = std::max<std::size_t>(in_flight, 1);
  CURLM* multi = impl_->multi.get();
  std::deque<Transfer> transfers;  // stable addresses: libcurl keeps pointers to them
  std::size_t next = 0, running = 0;

  // Fills the free places. With five URLs and in_flight 2 it starts 0 and 1, then 2 when either
  // ends. A transfer that cannot start is reported at once and takes no place, so the loop moves
  // on to the next URL.
  auto launch = [&] {
    while (running < in_flight && next < urls.size()) {
      Transfer& t = transfers.emplace_back();
      t.index = next;
      t.url = urls[next++];
      t.limits = &impl_->limits;
      if (!multi) {
        on_done(t.index, fail("could not create an HTTP client"));
        continue;
      }
      if (auto started = t.start(); !started) {
        on_done(t.index, std::unexpected(std::move(started.error())));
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
      // The client itself broke: every transfer still under way fails with its words.
      for (Transfer& t : transfers) {
        // An empty handle marks a transfer already reported, which must not be reported twice.
        if (!t.handle) continue;
        curl_multi_remove_handle(multi, t.handle.get());
        t.handle.reset();
        on_done(t.index,
                fail(fmt::format("error sending request for url ({}): {}", t.url, curl_multi_strerror(mc))));
      }
      running = 0;
      launch();
      continue;
    }
    // Once a transfer has ended, the wait is skipped, so one launched in its place is driven
    // without delay.
    bool finished_any = false;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
      // Copied out first, because msg is no longer valid after curl_multi_remove_handle.
      const CURLcode code = msg->data.result;
      curl_multi_remove_handle(multi, msg->easy_handle);
      --running;
      Result<DatasetReply> result = t->finish(code);
      t->handle.reset();
      on_done(t->index, std::move(result));
      // Transfers stay in the deque until the call returns, so the partial body of a failed one is
      // freed here.
      t->body = std::string();
      finished_any = true;
      launch();
    }
    // Wait for the sockets only when nothing is left to collect or start.
    if (!finished_any && running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
}

}  // namespace tavrin::services::demo
