// Requests to the online company database, signed with the data session's token: one GET or
// POST with a 30-second limit, a wait for a fresher token after a 401, and one wait after a
// "busy" answer that names a short enough pause.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "decisions/other_editions/naf_review/tool_answer_records.h"

namespace tavrin::services {

struct CompanyDbRequest {
  std::string path;                      // appended to the base address as it is
  std::optional<std::string> json_body;  // a POST of this JSON text; a GET without one
};

// Not an Error: the search answers each way with words of its own and reads the workspaces or the
// wait that come with it; decisions::CompanyDbError is the database's answer alone, without the
// failures of reaching it.
struct CompanyDbFailure {
  enum class Kind {
    NotSignedIn,
    PlanRequired,
    Forbidden,
    WhichWorkspace,
    NotFound,
    MarketNotCovered,
    Busy,
    Failed
  };
  Kind kind = Kind::Failed;
  std::string message;                           // Forbidden, MarketNotCovered, Failed
  std::vector<decisions::Workspace> workspaces;  // WhichWorkspace
  std::optional<std::uint64_t> wait_seconds;     // Busy
  std::uint16_t status = 0;                      // Failed; 0 when no answer came
};

// The words an answer shows for a failure (empty for NotFound).
std::string company_db_error_message(const CompanyDbFailure& failure);

// NAF_COMPANY_DB_URL when set and not empty, else the build setting; no trailing "/".
std::string company_db_base_url();

// How the client waits; tests replace both so a 20-second pause costs nothing.
struct CompanyDbWaits {
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<std::chrono::steady_clock::time_point()> now;
};
CompanyDbWaits real_company_db_waits();

// The database's answer (null when a 2xx body is not JSON), or the failure. The token goes only
// to an https address, or to http on the loopback host.
std::expected<nlohmann::json, CompanyDbFailure> company_db_request(std::string_view base_url,
                                                                   const CompanyDbRequest& request,
                                                                   const CompanyDbWaits& waits);

}  // namespace tavrin::services
