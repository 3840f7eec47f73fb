/*
 * Builds the content items, results and protocol errors that tool bodies answer with, and trims a
 * result that has grown too large. Successes and failures alike go through tool_result;
 * error_result only flips the mark afterwards. bound_tool_result adds up the items' sizes as
 * escaped JSON, and at the first one that does not fit it cuts or drops that item, discards the
 * rest and appends kAnswerCutNote.
 */
#include "mcp/tool_results.h"

#include <fmt/format.h>

#include "mcp/answer_bound.h"
#include "text/utf8.h"
#include "utils/base64.h"

namespace tavrin::mcp {

nlohmann::json text_item(std::string text) {
  return {{"type", "text"}, {"text", std::move(text)}};
}

nlohmann::json image_item(std::string_view bytes, std::string mime_type) {
  return {{"type", "image"}, {"data", utils::base64_encode(bytes)}, {"mimeType", std::move(mime_type)}};
}

CallToolResult tool_result(nlohmann::json content) {
  CallToolResult result;
  result.content = std::move(content);
  result.is_error = false;
  return result;
}

CallToolResult text_result(std::string text) {
  return tool_result(nlohmann::json::array({text_item(std::move(text))}));
}

CallToolResult error_result(std::string message) {
  CallToolResult result = text_result(std::move(message));
  result.is_error = true;
  return result;
}

ProtocolError internal_error(std::string message) {
  return ProtocolError{kInternalError, std::move(message), std::nullopt};
}

ToolOutcome pretty_json_result(const nlohmann::json& value) {
  try {
    // dump() is strict by default and throws on invalid UTF-8, so the failure becomes a protocol
    // error rather than leaving the body as an exception.
    return text_result(value.dump(2));
  } catch (const nlohmann::json::exception& e) {
    return internal_error(fmt::format("serialize: {}", e.what()));
  }
}

ProtocolError invalid_params(std::string message) {
  return ProtocolError{kInvalidParams, std::move(message), std::nullopt};
}

const std::string_view kAnswerCutNote =
    "The answer stops here: the rest would take it past the 8 MiB one answer may hold. Ask for less: a "
    "smaller `limit` or `lines`, or a narrower query or path.";

namespace {

// What one item takes in the response, the comma after it included.
std::size_t item_wire_size(const nlohmann::json& item) {
  if (item.is_object()) {
    auto text = item.find("text");
    // Shortcut that avoids serializing a long text just to measure it. For an item from text_item
    // the wrapper {"text":,"type":"text"} is 23 bytes, so 32 also covers the quotes and the comma.
    if (text != item.end() && text->is_string() && item.size() == 2)
      return json_string_wire_size(text->get_ref<const std::string&>()) + 32;
  }
  // The replace handler keeps measuring from throwing on invalid UTF-8.
  return item.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size() + 1;
}

// The longest start of `text` that takes at most `room` bytes on the wire and ends before a line
// feed; without a line feed in reach, the longest start that ends at a whole character.
std::string_view whole_lines_within(std::string_view text, std::size_t room) {
  const bool valid = text::is_valid_utf8(text);
  std::size_t used = 0;
  std::size_t last_line_end = std::string_view::npos;
  std::size_t last_char_end = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t size = json_byte_wire_size(static_cast<unsigned char>(text[i]), valid);
    // With room 5, "ab\ncd" uses 1 + 1 + 2 bytes up to the escaped line feed and 1 for "c"; "d"
    // would make 6, so the loop stops and "ab" is returned.
    if (used + size > room) break;
    used += size;
    if (text[i] == '\n') last_line_end = i;
    // A byte that is not a continuation byte starts a character: the text before it is whole.
    if (i + 1 == text.size() || (static_cast<unsigned char>(text[i + 1]) & 0xC0) != 0x80)
      last_char_end = i + 1;
  }
  if (last_line_end != std::string_view::npos) return text.substr(0, last_line_end);
  return text.substr(0, last_char_end);
}

}  // namespace

void bound_tool_result(CallToolResult& result) {
  if (!result.content.is_array()) return;
  auto& items = result.content;
  const std::size_t note_size = json_string_wire_size(kAnswerCutNote) + 32;
  std::size_t used = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::size_t size = item_wire_size(items[i]);
    if (used + size <= kToolContentBudget) {
      used += size;
      continue;
    }
    // Room is set aside for the note and for the cut item's own wrapper. The min keeps the
    // unsigned subtraction from wrapping: when they exceed the budget, room is 0 and the text is
    // cut to nothing.
    const std::size_t room = kToolContentBudget - std::min(kToolContentBudget, used + note_size + 32);
    auto& item = items[i];
    auto text = item.is_object() ? item.find("text") : item.end();
    const bool is_text = item.is_object() && text != item.end() && text->is_string();
    std::size_t keep = i;
    if (is_text) {
      std::string& whole = text->get_ref<std::string&>();
      // The view is a prefix of this same string, so its length alone is enough to cut in place.
      whole.resize(whole_lines_within(whole, room).size());
      keep = i + 1;
    }
    // From here `item` and `text` may dangle; do not use them after the erase.
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(keep), items.end());
    items.push_back(text_item(std::string(kAnswerCutNote)));
    return;
  }
}

}  // namespace tavrin::mcp
