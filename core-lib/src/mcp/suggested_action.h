// One entry of a question's suggested actions: a bare string (the label) or an object with
// `label` and an optional `answer` (also accepted as a two-element array). Anything else fails
// with "data did not match any variant of untagged enum Either".
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "codec/json_sink.h"
#include "decisions/ask_question_repair/ask_question_repair.h"

namespace tavrin::mcp {

using decisions::SuggestedActionParam;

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
