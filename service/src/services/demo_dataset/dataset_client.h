// The HTTP client of one demo provisioning: plain GETs of the fixture host, one at a time or
// several in flight, each bounded so that a host that stops answering cannot hold a request up
// for ever and a file cannot grow without end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"

namespace tavrin::services::demo {

struct DatasetFetchLimits {
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds stall_timeout{60'000};         // longest time a transfer may move nothing
  std::uint64_t max_bytes = 256ull << 20;                  // largest body taken
  std::optional<std::chrono::milliseconds> total_timeout;  // longest whole request, when set
};

struct DatasetReply {
  long status = 0;
  std::string body;
};

// Errors: "error sending request for url (<url>): <cause>" (kind unavailable when the host's
// name does not resolve, refused when nothing accepts the connection, timed_out, else dropped);
// "<url>: no data for <n>s" (timed_out); "<url>: larger than <n> bytes". A reply of any status
// is a success.
class DatasetClient {
 public:
  explicit DatasetClient(DatasetFetchLimits limits = {});
  ~DatasetClient();
  DatasetClient(const DatasetClient&) = delete;
  DatasetClient& operator=(const DatasetClient&) = delete;

  Result<DatasetReply> get(const std::string& url);

  // GETs every URL, at most `in_flight` (at least 1) at a time, and hands each outcome to
  // `on_done` with the URL's index as its transfer finishes, in finishing order. Returns when
  // all have finished.
  void get_all(std::span<const std::string> urls, std::size_t in_flight,
               const std::function<void(std::size_t, Result<DatasetReply>)>& on_done);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavrin::services::demo
