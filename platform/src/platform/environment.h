// The environment handed to a started program: ours, with some variables set over it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tavrin::platform {

// This process's environment as "NAME=value" texts, in its order, with each of `overrides` set
// over it in the order given: a name already present keeps its place, a new one goes last.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& overrides);

}  // namespace tavrin::platform
