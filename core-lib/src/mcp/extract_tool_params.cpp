/*
 * Turns a parameter reader's error into a kInvalidParams protocol error under a fixed text prefix.
 */
#include "mcp/extract_tool_params.h"

namespace tavrin::mcp {

ProtocolError parameter_error(const Error& reader_error) {
  return ProtocolError{kInvalidParams, "failed to deserialize parameters: " + reader_error.to_string(), std::nullopt};
}

}  // namespace tavrin::mcp
