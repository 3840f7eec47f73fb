// The person's OKs that the service has used: a bill's OK handed to a paying round, a report's
// OK that sent it. An OK is valid once, so a bill an agent sets back to `approved` after it was
// paid, or a report's OK sent again, acts no more. The record ("spent-oks", one stamp a line,
// oldest first) lives in the app's private folder beside the stamp key, which the agents'
// sandbox hides, so no round can read or clear it. It keeps the newest kSpentOkLimit stamps.
// Blocking: files only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavrin::utils {

inline constexpr std::size_t kSpentOkLimit = 10000;

// "<private folder>/spent-oks".
std::filesystem::path spent_person_oks_path();

// The stamps recorded as spent; none when there is no record yet. Fails when the record is not
// a plain file of the user's own (a link, a FIFO), is too large or holds a line that is no
// stamp: then no OK can be known unspent, and the caller acts on none.
Result<std::set<std::string>> spent_person_oks();

// Records `stamps` (64 lower-case hex digits each) as spent, in one atomic rewrite under the
// private folder's lock, so two services cannot both take the same OK. Answers the stamps that
// this call spent, in the order given; one spent before (or given twice) is left out.
Result<std::vector<std::string>> spend_person_oks(const std::vector<std::string>& stamps);

// Takes back stamps this service spent but did not use (the round did not start, the report
// did not go), so the person's OK holds again.
Result<void> return_person_oks(const std::vector<std::string>& stamps);

}  // namespace tavrin::utils
