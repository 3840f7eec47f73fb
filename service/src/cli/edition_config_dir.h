// Finds the configuration folder of the vault an agent session works in, from the folder it
// runs in: the nearest edition dot-folder that holds a config.json.
#pragma once

#include <filesystem>
#include <optional>

namespace tavrin::cli {

// Walks from `start` up to the root and stops at the first folder that has any edition
// dot-folder (".tavrin", ".sorvel", ".kovrix", ".pellix", ".quobel", ".brimlo", ".nestora",
// checked in that order). Of those, returns the first that holds "config.json"; none when
// none does (higher folders are not searched then) or when no folder has a dot-folder.
std::optional<std::filesystem::path> find_edition_config_dir(const std::filesystem::path& start);

// For `tool`: when TV_CONFIG_DIR is unset, sets it to what find_edition_config_dir finds from
// the current directory (programs it starts inherit it; the caller installs the folder record
// anew). A TV_CONFIG_DIR already set is never changed.
void adopt_edition_config_dir();

}  // namespace tavrin::cli
