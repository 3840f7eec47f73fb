// One entry of a question's suggested actions: a bare string (the label) or an object with
// `label` and an optional `answer` (also accepted as a two-element array). Anything else fails
// with "data did not match any variant of untagged enum Either".
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "codec/json_sink.h"

namespace tavrin::mcp {

struct SuggestedActionParam {
  std::string label;
  std::optional<std::string> answer;
  friend bool operator==(const SuggestedActionParam&, const SuggestedActionParam&) = default;
};

Result<SuggestedActionParam> read_suggested_action(const nlohmann::json& entry);

}  // namespace tavrin::mcp

namespace tavrin::codec {
// Lets a list of entries be read as a whole: the first failing entry fails the list. Entries
// are only ever read.
template <>
struct JsonCodec<mcp::SuggestedActionParam> {
  static Result<mcp::SuggestedActionParam> from_json(const nlohmann::json& value) {
    return mcp::read_suggested_action(value);
  }
};
}  // namespace tavrin::codec
