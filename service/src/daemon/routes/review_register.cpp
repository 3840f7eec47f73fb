/*
 * Keeps the recent review requests in one static register that lives as long as the process.
 * Filing appends a request and its session under the mutex and trims the oldest; listing copies
 * entries out under the same mutex, so callers never hold references into the register.
 */
#include "daemon/routes/review_register.h"

#include <mutex>

#include "time/rfc3339.h"

namespace tavrin::daemon::server {

namespace {

// requests and sessions run in parallel: index i in both belongs to the same request, so every
// insertion or removal must touch both under the mutex.
struct Register {
  std::mutex mutex;
  std::uint64_t filed = 0;
  std::vector<ReviewRequest> requests;
  std::vector<std::string> sessions;  // whose each request is, beside it
};

Register& review_register() {
  static Register r;
  return r;
}

}  // namespace

ReviewRequest file_review_request(std::string kind, std::optional<std::string> title,
                                  std::vector<std::string> files, std::optional<std::string> preview,
                                  std::vector<std::string> layers, std::string session) {
  auto& reg = review_register();
  std::lock_guard lock(reg.mutex);
  // Incremented before use, so the first id is 1; trimming leaves the counter alone, and ids are
  // not reused.
  ReviewRequest request{++reg.filed,      std::move(kind),    std::move(title),
                        std::move(files), std::move(preview), timefmt::config_timestamp_text(timefmt::now()),
                        std::move(layers)};
  reg.requests.push_back(request);
  reg.sessions.push_back(std::move(session));
  if (reg.requests.size() > kKeptReviewRequests) {
    // Both lists lose the same number from the front: with 21 entries and 20 kept, dropped is 1.
    const auto dropped = static_cast<std::ptrdiff_t>(reg.requests.size() - kKeptReviewRequests);
    reg.requests.erase(reg.requests.begin(), reg.requests.begin() + dropped);
    reg.sessions.erase(reg.sessions.begin(), reg.sessions.begin() + dropped);
  }
  return request;
}

ReviewRequest request_transcription_review(std::string note_path, std::string session) {
  return file_review_request("transcription", std::nullopt, {std::move(note_path)}, std::nullopt, {},
                             std::move(session));
}

std::vector<ReviewRequest> list_review_requests(const std::optional<std::string>& session) {
  auto& reg = review_register();
  std::lock_guard lock(reg.mutex);
  // No session means all requests, while an empty string matches only those filed with an empty
  // session.
  if (!session) return reg.requests;
  std::vector<ReviewRequest> own;
  for (std::size_t i = 0; i < reg.requests.size(); ++i)
    if (reg.sessions[i] == *session) own.push_back(reg.requests[i]);
  return own;
}

}  // namespace tavrin::daemon::server
