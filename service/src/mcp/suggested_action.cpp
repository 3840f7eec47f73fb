#include "mcp/suggested_action.h"

#include "codec/json_read.h"
#include "codec/json_write.h"

namespace tavrin::mcp {

Result<SuggestedActionParam> read_suggested_action(const nlohmann::json& entry) {
  if (entry.is_string()) return SuggestedActionParam{entry.get<std::string>(), std::nullopt};
  // A two-element array is the object form in field order; other lengths are refused. The
  // record is read by its description directly, past this hook.
  if (entry.is_object() || (entry.is_array() && entry.size() == 2)) {
    SuggestedActionParam action;
    try {
      codec::json_detail::read_plain_record_value(entry, action,
                                                  codec::json_detail::RecordKind{"SuggestedActionParam", {}});
      return action;
    } catch (const codec::JsonReadError&) {
    }
  }
  return fail("data did not match any variant of untagged enum Either");
}

void write_suggested_action(codec::JsonSink& out, const SuggestedActionParam& action) {
  codec::write_json(out, action);
}

}  // namespace tavrin::mcp
