// The service's vault reads and writes never pass through a link: the folders of the
// configuration that hold vault files are guarded (utils/files/beneath.h), and so are the other
// folders and files a round can write that the service reads or rewrites (the engines' homes).
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "models/app_config.h"

namespace tavrin::services {

// Guards the data (or vault) folder, the notes folder and the registry folder of `config`, with
// the places of guard_round_writable_places.
void guard_vault_folders(const models::AppConfig& config);

// Folders and single files outside the vault that rounds write (the engines' homes), guarded from
// now on together with the vault's folders; each call replaces the last one's.
void guard_round_writable_places(std::vector<std::filesystem::path> folders,
                                 std::vector<std::filesystem::path> files);

// Removes from those folders the temporary files of writes a kill cut short; answers how many.
std::size_t sweep_vault_temporaries(const models::AppConfig& config);

}  // namespace tavrin::services
