// Making a folder a vault of ours on first run: its four folders, then its config.json. A vault
// that has a configuration already keeps every setting in it; a new one gets first run's own.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

namespace tavrin::desktop {

// The configuration first run writes. An `existing` object (the old config.json) is kept whole,
// gaining only the keys of first run's configuration that it lacks or holds as null, and
// `onboarding_complete` becomes true. Without one (a new vault, or an old file that is no
// object) it is first run's configuration alone: active identity "me" (its one identity created
// at `created_at`), onboarding complete, nothing granted, no assets, `tavrin_path` the vault.
nlohmann::json first_run_config(const nlohmann::json* existing, std::string_view vault_text,
                                std::string_view created_at);

// Makes `vault` a vault of ours, `created_at` stamping a new identity. Refuses a folder that exists
// and is not ours ("{vault} already exists and is not a Quobel folder. I have not touched it.");
// makes .quobel, Registry/me/questions, Registry/me/notes and Notes/bookkeeping in that order
// ("{folder}: {reason}" for the first that fails, those before it stay); then writes config.json
// through a temporary file under the configuration lock ("config.json: {reason}" when a file
// that is there cannot be read, or the write fails; the old file then stays as it was).
Result<void> create_vault_at(const std::filesystem::path& vault, std::string_view created_at);

// create_vault_at on this process's vault, a new identity stamped now.
Result<void> create_vault();

}  // namespace tavrin::desktop
