// The engines' homes of the app's own (client/engine_homes.h) as this application finds them:
// below its local data folder, with the person's own engine folders in the home folder.
#pragma once

#include <optional>

#include "client/engine_homes.h"

namespace tavrin::desktop {

// None when neither $XDG_DATA_HOME nor $HOME is set.
std::optional<client::EngineHomes> gui_engine_homes();
// None without a home folder.
std::optional<client::PersonEngineFolders> gui_person_engine_folders();

}  // namespace tavrin::desktop
