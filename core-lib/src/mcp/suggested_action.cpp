#include "mcp/suggested_action.h"

#include "codec/json_read.h"

namespace tavrin::mcp {
namespace {

// The object form of an entry.
struct Full {
  std::string label;
  std::optional<std::string> answer;
};
template <class V>
void describe(V& v, Full& r) {
  using codec::field;
  v.record("Full");
  v(field("label", r.label));
  v(field("answer", r.answer).or_default());
}

}  // namespace

Result<SuggestedActionParam> read_suggested_action(const nlohmann::json& entry) {
  if (entry.is_string()) return SuggestedActionParam{entry.get<std::string>(), std::nullopt};
  // A two-element array is the object form in field order; other lengths are refused.
  if (entry.is_object() || (entry.is_array() && entry.size() == 2)) {
    if (auto full = codec::from_json_value<Full>(entry))
      return SuggestedActionParam{std::move(full->label), std::move(full->answer)};
  }
  return fail("data did not match any variant of untagged enum Either");
}

}  // namespace tavrin::mcp
