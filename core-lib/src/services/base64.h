// Base64 lives with the utilities, where the desktop reaches it too; the services' callers keep
// their names.
#pragma once

#include "utils/base64.h"

namespace tavrin::services {

using utils::base64_decode;
using utils::base64_encode;
using utils::base64url_decode;

}  // namespace tavrin::services
