/*
 * Turns parsed JSON into typed records through the codec.
 */
#include "decisions/naf_ask/tool_answer_records_standin.h"

#include "codec/json_read.h"

namespace tavrin::decisions {

template <class T>
Result<T> read_tool_answer(const nlohmann::json& value) {
  return codec::from_json_value<T>(value);
}

// The template body is visible here alone, so another list type needs its own line here to link.
template Result<std::vector<Workspace>> read_tool_answer<std::vector<Workspace>>(const nlohmann::json&);
template Result<std::vector<Message>> read_tool_answer<std::vector<Message>>(const nlohmann::json&);

}  // namespace tavrin::decisions
