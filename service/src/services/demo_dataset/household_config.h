// The configuration a demo vault starts with: the household's (written by the seed when the
// vault has none) and the demo person's (written at the end of a provisioning when the vault
// still has none). Both are configuration files the service's loader reads.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"
#include "time/civil.h"

namespace tavrin::services::demo {

// Pretty JSON (two-space indents, keys sorted) of the household's configuration: onboarding
// done, the vault as `tavrin_path`, the household as the one identity ("<name> (made up)") and
// every capture and processing feature off.
std::string demo_household_config_json(const std::filesystem::path& vault, timefmt::Instant created_at);

// Pretty JSON (two-space indents, keys sorted) of the demo person's configuration: the person as
// the one identity ("<name> (Demo)") backed by `dataset_root`, an iCloud photo source, and
// photos, transcription, rollups and the agent on.
std::string demo_person_config_json(const std::filesystem::path& vault,
                                    const std::filesystem::path& dataset_root, timefmt::Instant created_at);

// Makes the vault's edition dot-folder and its Registry, Notes and Media folders; when the
// dot-folder has no config.json yet, writes the demo person's configuration there through a
// temporary sibling and a rename. An existing configuration is never touched. Errors carry the
// system's message.
Result<> ensure_demo_vault_config(const std::filesystem::path& vault,
                                  const std::filesystem::path& dataset_root, timefmt::Instant created_at);

}  // namespace tavrin::services::demo
