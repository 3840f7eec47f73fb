// POST /review/open: checks what an agent round asks the desktop application to show and files
// it in the review register. Every file must lie inside the vault folder (links followed), so a
// request can never show other files of the machine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"
#include "daemon/routes/review_register.h"

namespace tavrin::daemon {

struct OpenBody {
  std::vector<std::string> paths;  // relative to the vault, or absolute; a folder stands for its .md files
  std::optional<std::string> title;
  std::optional<std::string> preview;
};

template <class V>
void describe(V& v, OpenBody& r) {
  v.record("OpenBody");
  v(codec::field("paths", r.paths));
  v(codec::field("title", r.title));
  v(codec::field("preview", r.preview));
}

// Files a request of kind "review", or fails with the first failing check, filing nothing:
//   preview "x" is not a web address (http or https)
//   P is outside the vault        (every path when `vault` is none)
//   cannot read P: <reason>       P holds no Markdown file
//   P does not exist              P is not a Markdown file or a review-md page
//   no file to show
// A preview error comes before any file error. A note is looked for as the calling round sees
// the vault (`layer`: its layer's upper folder as the service reads it and as the request names
// it for the window, services/round_take/round_layer.h), so that a draft it just wrote there is found
// while it runs, and one it removed is not; no other round's layer is looked in.
struct ReviewLayer {
  std::filesystem::path upper;
  std::filesystem::path named;
};
// The request is filed as `session`'s (the calling session; empty: a call through no door).
Result<server::ReviewRequest> open_review_request(const std::optional<std::string>& vault,
                                                  const OpenBody& body, const ReviewLayer& layer = {},
                                                  std::string session = {});

}  // namespace tavrin::daemon
