// Which vaults are the made-up demo household. The service runs no bank work, no bills night and
// no rounds there, and the app shows it as made up, so the mark must be the provisioning's, not
// a file a round can write: it lives in the app's private folder ("demo-households", one vault
// path a line), beside the person's stamp key, which no round reaches. A ".quobel/demo-household"
// file in a vault is not believed, except once, to carry the mark over, in the demo's own folder
// that only the provisioning makes.
#pragma once

#include <filesystem>

#include "base/error.h"

namespace tavrin::client {

// <local data>/Quobel/private/demo-households
std::filesystem::path demo_households_file();

// Where the provisioning makes the demo household: "<home>/Quobel Demo".
std::filesystem::path demo_household_folder(const std::filesystem::path& home);

// Whether `vault` is recorded as the made-up household. Its key is its absolute path, links
// resolved, without a trailing "/". A vault at the demo's own folder that still carries the
// former in-vault marker is recorded now and is one.
bool is_demo_household(const std::filesystem::path& vault);

// Records `vault` as the made-up household (once; the file 0600, rewritten whole).
Result<void> record_demo_household(const std::filesystem::path& vault);

}  // namespace tavrin::client
