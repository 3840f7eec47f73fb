// The service's vault reads and writes never pass through a link: the folders of the
// configuration that hold vault files are guarded (utils/files/beneath.h).
#pragma once

#include <cstddef>

#include "models/app_config.h"

namespace tavrin::services {

// Guards the data (or vault) folder, the notes folder and the registry folder of `config`.
void guard_vault_folders(const models::AppConfig& config);

// Removes from those folders the temporary files of writes a kill cut short; answers how many.
std::size_t sweep_vault_temporaries(const models::AppConfig& config);

}  // namespace tavrin::services
