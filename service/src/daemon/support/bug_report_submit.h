// POST /bug-report/submit's report: the person's words, the problem report's document with its
// own reference, serialised once and sent signed to the maker (services/maker_endpoint). The
// report carries the logs, so it goes only with the person's OK from the app: their stamp over
// exactly what is sent, used once (utils/spent_person_oks.h). Blocking (files, the payload,
// the network).
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tavrin::daemon::server {
struct BugReportBody;
}

namespace tavrin::daemon::support {

inline constexpr std::string_view kNoDescription = "(user did not enter a description)";

// Without the person's stamp over the body's values, {error, ok: false, reason: "unapproved"}
// and nothing is sent; with an OK used before, reason "spent". Otherwise the trimmed fields, the
// payload with its `report_ref`, serialised once, signed and sent; the payload builder's failure
// and "serialize: <why>" as {error, ok}. An OK whose report did not go holds again.
nlohmann::json submit_bug_report(const server::BugReportBody& body);

}  // namespace tavrin::daemon::support
