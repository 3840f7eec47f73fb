// The folder a fresh install passed over because it held something else; the status record
// reports it. Process-wide, empty at start.
#pragma once

#include <optional>
#include <string>

namespace tavrin::daemon {

void set_declined_vault_folder(std::optional<std::string> folder);
std::optional<std::string> declined_vault_folder();

}  // namespace tavrin::daemon
