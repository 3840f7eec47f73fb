/*
 * Turns a JSON reader's error into the invalid-params error that answers a tool call.
 */
#include "mcp/extract_tool_params.h"

#include "mcp/tool_results.h"

namespace tavrin::mcp {

ProtocolError parameter_error(const Error& reader_error) {
  return invalid_params("failed to deserialize parameters: " + reader_error.to_string());
}

}  // namespace tavrin::mcp
