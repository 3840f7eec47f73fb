// The classified error answer of the outside company database. The database client turns each
// variant into its own message for the agent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "decisions/other_editions/naf_review/tool_answer_records.h"

namespace tavrin::decisions {

struct CompanyDbError {
  struct Other {
    std::uint16_t status = 0;
    std::string message;
    friend bool operator==(const Other&, const Other&) = default;
  };
  struct Unauthorized {
    bool flag = false;  // the caller's, passed through
    friend bool operator==(const Unauthorized&, const Unauthorized&) = default;
  };
  struct PlanRequired {
    friend bool operator==(const PlanRequired&, const PlanRequired&) = default;
  };
  struct Forbidden {
    std::string message;
    friend bool operator==(const Forbidden&, const Forbidden&) = default;
  };
  struct WorkspaceAmbiguous {
    std::vector<Workspace> workspaces;
    friend bool operator==(const WorkspaceAmbiguous&, const WorkspaceAmbiguous&) = default;
  };
  struct NotFound {
    friend bool operator==(const NotFound&, const NotFound&) = default;
  };
  struct MarketNotCovered {
    std::string message;
    friend bool operator==(const MarketNotCovered&, const MarketNotCovered&) = default;
  };
  struct RateLimited {
    std::optional<std::uint64_t> retry_after;  // seconds
    friend bool operator==(const RateLimited&, const RateLimited&) = default;
  };

  std::variant<Other, Unauthorized, PlanRequired, Forbidden, WorkspaceAmbiguous, NotFound, MarketNotCovered,
               RateLimited>
      kind;
  friend bool operator==(const CompanyDbError&, const CompanyDbError&) = default;
};

// Nothing for a 2xx status; otherwise the error the status and the body's "error" object
// ("code", "message", "workspaces", "retry_after") describe. A body that is not JSON counts as
// null; an unclassified answer keeps its JSON message or else the body's first 200 characters.
std::optional<CompanyDbError> company_db_answer_error(std::uint16_t status, std::string_view body, bool flag);

}  // namespace tavrin::decisions
