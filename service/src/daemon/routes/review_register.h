// The review request register: the process-wide list of the 20 newest requests asking the
// desktop application to show the person some files, each the filing session's, with ids from a counter that
// starts at 1 with every start of the service. Memory only; one mutex guards list and counter, so ids are
// unique and increase in filing order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"

namespace tavrin::daemon::server {

inline constexpr std::size_t kKeptReviewRequests = 20;

struct ReviewRequest {
  std::uint64_t id = 0;
  std::string kind;  // "review" or "transcription"
  std::optional<std::string> title;
  std::vector<std::string> files;
  std::optional<std::string> preview;  // an http(s) address
  std::string at;                      // UTC RFC 3339, "+00:00", fewest fraction digits
  // For each file, the upper folder of the running round's layer the round's version lies in
  // (services/round_take/round_layer.h): the app reads it there while the round runs; empty for the
  // vault's own. Empty where no file is a round's.
  std::vector<std::string> layers = {};
  friend bool operator==(const ReviewRequest&, const ReviewRequest&) = default;
};

template <class V>
void describe(V& v, ReviewRequest& r) {
  v.record("ReviewRequest");
  v(codec::field("id", r.id));
  v(codec::field("kind", r.kind));
  v(codec::field("title", r.title));
  v(codec::field("files", r.files));
  v(codec::field("preview", r.preview));
  v(codec::field("at", r.at));
  v(codec::field("layers", r.layers));
}

// Files a request stamped with the next id and the current time, as `session`'s (the session whose
// door the call came through; empty: a call through none); the oldest beyond 20 drop out.
ReviewRequest file_review_request(std::string kind, std::optional<std::string> title,
                                  std::vector<std::string> files, std::optional<std::string> preview,
                                  std::vector<std::string> layers = {}, std::string session = {});

// A request of kind "transcription" showing the one note, without title or preview, as `session`'s.
ReviewRequest request_transcription_review(std::string note_path, std::string session = {});

// A copy of the kept requests, oldest first: all of them (none: the person's app asks), or only
// `session`'s.
std::vector<ReviewRequest> list_review_requests(const std::optional<std::string>& session = std::nullopt);

}  // namespace tavrin::daemon::server
