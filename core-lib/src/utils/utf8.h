// UTF-8 validity and repair live with the text helpers of the core, where the desktop reaches
// them too; the service's callers keep their names.
#pragma once

#include "text/utf8.h"

namespace tavrin::utils {

using text::first_invalid_utf8;
using text::is_valid_utf8;
using text::utf8_lossy;

}  // namespace tavrin::utils
