/*
 * Reads `round_status` arguments here, so the header needs only forward-declared JSON.
 */
#include "mcp/period_close_tool_params.h"

#include "codec/json_read.h"

namespace tavrin::mcp {

Result<RoundStatusParams> round_status_params_from_value(const nlohmann::json& value) {
  return codec::from_json_value<RoundStatusParams>(value);
}

}  // namespace tavrin::mcp
