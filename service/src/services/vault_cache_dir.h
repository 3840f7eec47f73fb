// The per-vault cache folder: what this machine keeps for one vault (its index, the port file,
// the agents' working folder), under the base cache folder and keyed on the vault's root.
#pragma once

#include <filesystem>
#include <optional>

namespace tavrin::services {

// The per-vault cache folder of the configured vault root; none when the configuration does not
// load or names no vault. Not created.
std::optional<std::filesystem::path> configured_vault_cache_dir();

// The folder the per-vault cache folder is named after (vault_cache_dir keys on its text): the
// configured vault root, else TV_CONFIG_DIR when set; none when neither is known.
std::optional<std::filesystem::path> vault_cache_key_folder();

// The per-vault cache folder of the current configuration's vault, created (a failure is
// logged and the folder still returned). Without a known vault root: keyed on TV_CONFIG_DIR when
// set, else the base cache folder itself. Never fails; computed anew on each call.
std::filesystem::path vault_cache_dir();

}  // namespace tavrin::services
