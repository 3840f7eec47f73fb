#include "daemon/routes/review_register.h"

#include <mutex>

#include "time/rfc3339.h"

namespace tavrin::daemon::server {

namespace {

struct Register {
  std::mutex mutex;
  std::uint64_t filed = 0;
  std::vector<ReviewRequest> requests;
};

Register& review_register() {
  static Register r;
  return r;
}

}  // namespace

ReviewRequest file_review_request(std::string kind, std::optional<std::string> title,
                                  std::vector<std::string> files, std::optional<std::string> preview,
                                  std::vector<std::string> layers) {
  auto& reg = review_register();
  std::lock_guard lock(reg.mutex);
  ReviewRequest request{++reg.filed,      std::move(kind),    std::move(title),
                        std::move(files), std::move(preview), timefmt::config_timestamp_text(timefmt::now()),
                        std::move(layers)};
  reg.requests.push_back(request);
  if (reg.requests.size() > kKeptReviewRequests) {
    reg.requests.erase(
        reg.requests.begin(),
        reg.requests.begin() + static_cast<std::ptrdiff_t>(reg.requests.size() - kKeptReviewRequests));
  }
  return request;
}

ReviewRequest request_transcription_review(std::string note_path) {
  return file_review_request("transcription", std::nullopt, {std::move(note_path)}, std::nullopt);
}

std::vector<ReviewRequest> list_review_requests() {
  auto& reg = review_register();
  std::lock_guard lock(reg.mutex);
  return reg.requests;
}

}  // namespace tavrin::daemon::server
