/*
 * Reads tool answers into typed records from parsed JSON or from text, and takes the position off
 * the text reader's errors.
 */
#include "decisions/naf_review/tool_answer_records.h"

#include "codec/json_read.h"

namespace tavrin::decisions {
namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The text reader ends its errors with " at line L column C"; these records' errors have none.
std::string without_position(std::string message) {
  std::size_t at = message.rfind(" at line ");
  if (at == std::string::npos) return message;
  std::string_view rest = std::string_view(message).substr(at + 9);
  std::size_t column = rest.find(" column ");
  if (column == std::string_view::npos || !all_digits(rest.substr(0, column)) || !all_digits(rest.substr(column + 8)))
    return message;
  message.resize(at);
  return message;
}

}  // namespace

template <class T>
Result<T> read_tool_answer(const nlohmann::json& value) {
  return codec::from_json_value<T>(value);
}

template <class T>
Result<T> read_tool_answer_text(std::string_view text, bool rest_may_follow) {
  auto r = codec::from_json_text<T>(text, rest_may_follow ? codec::TrailingText::ignore : codec::TrailingText::refuse);
  if (!r) return fail(without_position(r.error().to_string()));
  return r;
}

// The templates are defined in this .cpp, so callers elsewhere can link only against the types in
// the list expanded here.
#define QUOBEL_TOOL_ANSWER_BUILD(T)                                \
  template Result<T> read_tool_answer<T>(const nlohmann::json&); \
  template Result<T> read_tool_answer_text<T>(std::string_view, bool);
QUOBEL_TOOL_ANSWER_TYPES(QUOBEL_TOOL_ANSWER_BUILD)
#undef QUOBEL_TOOL_ANSWER_BUILD

}  // namespace tavrin::decisions
