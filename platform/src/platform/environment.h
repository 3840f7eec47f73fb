// The environment and arguments handed to a started program.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::platform {

// The value of this process's environment variable `name`; none when it is unset or empty, as
// the XDG rules read an empty variable.
std::optional<std::string> env_text(const char* name);

// This process's environment as "NAME=value" texts, in its order, with each of `overrides` set
// over it in the order given: a name already present keeps its place, a new one goes last.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& overrides);

// Pointers to each text's characters, ending in a null pointer: the argv and envp forms of exec.
// The pointers stay valid while `texts` is neither changed nor destroyed.
std::vector<char*> c_strings(std::vector<std::string>& texts);

}  // namespace tavrin::platform
