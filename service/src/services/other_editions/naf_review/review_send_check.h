// At send time: whether a reviewed growth record may leave the vault now, from the review
// already written into it. It runs no review.
#pragma once

#include <filesystem>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

namespace tavrin::services {

// {"ready": true}, or {"ready": false, "why": <the review rule's reason>}. Fails with the path
// check's sentence, or "cannot read <path>" over the system's error, before any rule is applied.
// `now` is the local time "YYYY-MM-DDTHH:MM" the review's age is measured against.
Result<nlohmann::json> naf_review_send_check(const std::filesystem::path& vault, std::string_view path,
                                             std::string_view now);
Result<nlohmann::json> naf_review_send_check(const std::filesystem::path& vault, std::string_view path);

}  // namespace tavrin::services
