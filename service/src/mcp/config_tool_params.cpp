/*
 * Hands the JSON value to the codec's reader and returns its Result unchanged.
 */
#include "mcp/config_tool_params.h"

#include "codec/json_read.h"

namespace tavrin::mcp {

Result<VaultSyncParams> vault_sync_params_from_value(const nlohmann::json& value) {
  return codec::from_json_value<VaultSyncParams>(value);
}

}  // namespace tavrin::mcp
