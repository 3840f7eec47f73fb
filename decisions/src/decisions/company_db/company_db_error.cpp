/*
 * Sorts an HTTP answer of the company database into one CompanyDbError variant, or nothing for
 * success. The body is parsed once, its "error" object is taken out, and small readers pull single
 * members from it. They give an empty value for a missing or mistyped member, so a malformed body
 * still ends in a classified error.
 */
#include "decisions/company_db/company_db_error.h"

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "text/truncate.h"

namespace tavrin::decisions {
namespace {

using json = nlohmann::json;

std::string string_member(const json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The contains test must come first: operator[] on a const json needs the key to exist. A list
// that does not read becomes an empty one, and the answer stays WorkspaceAmbiguous.
std::vector<Workspace> workspaces_of(const json& error) {
  if (!error.is_object() || !error.contains("workspaces")) return {};
  auto list = read_tool_answer<std::vector<Workspace>>(error["workspaces"]);
  return list ? std::move(*list) : std::vector<Workspace>{};
}

// The parser stores 30 as unsigned and -1 as signed, hence the two integer branches; -1, 2.5 and
// "soon" all give no value.
std::optional<std::uint64_t> retry_after_of(const json& error) {
  if (!error.is_object()) return std::nullopt;
  const auto it = error.find("retry_after");
  if (it == error.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

std::optional<CompanyDbError> company_db_answer_error(std::uint16_t status, std::string_view body,
                                                      bool flag) {
  using E = CompanyDbError;
  if (status >= 200 && status <= 299) return std::nullopt;
  auto parsed = codec::parse_json(body);
  const json document = parsed ? std::move(*parsed) : json();
  const json error = document.is_object() && document.contains("error") ? document["error"] : json();
  const std::string code = string_member(error, "code");
  std::string message = string_member(error, "message");

  // 401, 402, 403 and 429 are decided by status alone, while 404 and 409 also need a known code
  // and otherwise break out to Other. The message is moved only in branches that return, so it is
  // still intact below the switch.
  switch (status) {
    case 401:
      return E{E::Unauthorized{flag}};
    case 402:
      return E{E::PlanRequired{}};
    case 403:
      return E{E::Forbidden{std::move(message)}};
    case 404:
      if (code == "not_found") return E{E::NotFound{}};
      if (code == "market_not_covered") return E{E::MarketNotCovered{std::move(message)}};
      break;
    case 409:
      if (code == "workspace_ambiguous") return E{E::WorkspaceAmbiguous{workspaces_of(error)}};
      break;
    case 429:
      return E{E::RateLimited{retry_after_of(error)}};
    default:
      break;
  }
  // An empty JSON message counts as none here; Forbidden has returned earlier and keeps its empty
  // message.
  if (message.empty()) message = std::string(text::first_chars(body, 200));
  return E{E::Other{status, std::move(message)}};
}

}  // namespace tavrin::decisions
