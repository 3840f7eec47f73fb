/*
 * Fetches dataset files over HTTP, singly or several at a time. Both ways build requests with
 * dataset_get and pass results through dataset_reply, so limits and error wording are the same. A
 * reply with any HTTP status counts as success here; judging the status is left to the caller.
 */
#include "services/demo_dataset/dataset_client.h"

#include <fmt/format.h>

#include <vector>

#include "utils/web/curl_web.h"

namespace tavrin::services::demo {
namespace {

using Clock = std::chrono::steady_clock;

utils::WebRequest dataset_get(const std::string& url, const DatasetFetchLimits& limits) {
  utils::WebRequest request;
  request.url = url;
  request.limits.reply_cap = limits.max_bytes;
  request.limits.over_cap_fails = true;
  request.limits.connect_timeout = limits.connect_timeout;
  request.limits.total_timeout = limits.total_timeout;
  request.limits.redirects = 10;
  const auto stall = limits.stall_timeout;
  // Returning false ends the request. It then arrives in dataset_reply as cancelled, which is
  // reported there as a timeout.
  request.limits.tick = [stall](Clock::duration quiet) { return quiet <= stall; };
  return request;
}

// The client's words for a request that brought no reply.
Result<DatasetReply> dataset_reply(const std::string& url, const DatasetFetchLimits& limits,
                                   Result<utils::WebReply> got) {
  if (got) return DatasetReply{got->status, std::move(got->body)};
  const Error& e = got.error();
  // Taken to mean that the reply went over the cap, hence the size in the message.
  if (e.is(ErrorKind::invalid_input))
    return fail(fmt::format("{}: larger than {} bytes", url, limits.max_bytes));
  if (e.is(ErrorKind::cancelled)) {
    // Whole seconds are shown as such: 30000 gives "30s", while 1500 gives "1500ms".
    const auto ms = limits.stall_timeout.count();
    return fail(ErrorKind::timed_out, ms % 1000 == 0 ? fmt::format("{}: no data for {}s", url, ms / 1000)
                                                     : fmt::format("{}: no data for {}ms", url, ms));
  }
  return fail(e.kind(), fmt::format("error sending request for url ({}): {}", url, e.to_string()));
}

}  // namespace

struct DatasetClient::Impl {
  DatasetFetchLimits limits;
  utils::WebClient web;
};

DatasetClient::DatasetClient(DatasetFetchLimits limits) : impl_(std::make_unique<Impl>()) {
  impl_->limits = limits;
}

DatasetClient::~DatasetClient() = default;

Result<DatasetReply> DatasetClient::get(const std::string& url) {
  return dataset_reply(url, impl_->limits, impl_->web.request(dataset_get(url, impl_->limits)));
}

void DatasetClient::get_all(std::span<const std::string> urls, std::size_t in_flight,
                            const std::function<void(std::size_t, Result<DatasetReply>)>& on_done) {
  std::vector<utils::WebRequest> requests;
  requests.reserve(urls.size());
  // Requests keep the order of `urls`, so the index handed back with a result also finds its
  // address.
  for (const std::string& url : urls) requests.push_back(dataset_get(url, impl_->limits));
  impl_->web.request_all(requests, in_flight, [&](std::size_t i, Result<utils::WebReply> got) {
    on_done(i, dataset_reply(urls[i], impl_->limits, std::move(got)));
  });
}

}  // namespace tavrin::services::demo
