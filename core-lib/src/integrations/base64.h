// Base64 lives with the services so that the MCP tools (beside this layer) encode images the same
// way; its callers here keep their names.
#pragma once

#include "services/base64.h"

namespace tavrin::integrations {

using services::base64_decode;
using services::base64_encode;
using services::base64url_decode;

}  // namespace tavrin::integrations
