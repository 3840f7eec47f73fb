/*
 * Builds what tool bodies return: content items, the results that wrap them, and protocol errors.
 * A failure can take two forms: error_result is an ordinary result with is_error set, while
 * internal_error and invalid_params give a ProtocolError with a code and no data.
 */
#include "mcp/tool_results.h"

#include <fmt/format.h>

#include "services/base64.h"

namespace tavrin::mcp {

nlohmann::json text_item(std::string text) {
  return {{"type", "text"}, {"text", std::move(text)}};
}

nlohmann::json image_item(std::string_view bytes, std::string mime_type) {
  return {{"type", "image"}, {"data", services::base64_encode(bytes)}, {"mimeType", std::move(mime_type)}};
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
    // dump throws on a string that is not valid UTF-8; the catch turns that into an internal error
    // instead of letting it escape.
    return text_result(value.dump(2));
  } catch (const nlohmann::json::exception& e) {
    return internal_error(fmt::format("serialize: {}", e.what()));
  }
}

ProtocolError invalid_params(std::string message) {
  return ProtocolError{kInvalidParams, std::move(message), std::nullopt};
}

}  // namespace tavrin::mcp
