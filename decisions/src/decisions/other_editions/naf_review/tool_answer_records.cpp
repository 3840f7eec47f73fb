/*
 * Defines the two record readers as thin wrappers over the codec and instantiates them for each
 * type in the header's list. A type outside that list still compiles against the declarations but
 * fails at link time, because the template bodies are visible only here.
 */
#include "decisions/other_editions/naf_review/tool_answer_records.h"

#include "codec/json_read.h"

namespace tavrin::decisions {

template <class T>
Result<T> read_tool_answer(const nlohmann::json& value) {
  return codec::from_json_value<T>(value);
}

template <class T>
Result<T> read_tool_answer_text(std::string_view text, bool rest_may_follow) {
  auto r = codec::read_json_text<T>(
      text, rest_may_follow ? codec::TrailingText::ignore : codec::TrailingText::refuse);
  // These records' errors name no position.
  if (!r) return fail(r.error().kind, std::move(r.error().reason));
  return std::move(*r);
}

#define QUOBEL_TOOL_ANSWER_BUILD(T)                              \
  template Result<T> read_tool_answer<T>(const nlohmann::json&); \
  template Result<T> read_tool_answer_text<T>(std::string_view, bool);
QUOBEL_TOOL_ANSWER_TYPES(QUOBEL_TOOL_ANSWER_BUILD)
#undef QUOBEL_TOOL_ANSWER_BUILD

}  // namespace tavrin::decisions
