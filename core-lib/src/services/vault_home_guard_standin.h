// Stand-in for the home guard step of the agent pass (never-read hook and deny rules in the
// vault's agent settings), until the home guard module lands; it does nothing and succeeds.
#pragma once

#include <filesystem>

#include "base/error.h"

namespace tavrin::services {

Result<> apply_home_guard_standin(const std::filesystem::path& vault);

}  // namespace tavrin::services
