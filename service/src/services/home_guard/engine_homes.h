// The engines' homes of the app's own (client/engine_homes.h) as this service finds them: below
// its local data folder, with the person's own engine folders in its home.
#pragma once

#include <optional>

#include "client/engine_homes.h"

namespace tavrin::services {

// The homes below the service's local data folder; none when that folder is unknown or only
// relative.
std::optional<client::EngineHomes> app_engine_homes();

// The person's own engine folders, from the service's home and environment; none without a home.
std::optional<client::PersonEngineFolders> person_engine_folders();

// The variables naming the homes for a session of `use` among runs of `kind`
// (client::engine_home_environment); empty without a local data folder.
client::EnvPairs engine_session_environment(client::EngineHomeUse use, client::EngineHomeKind kind);

// client::settle_engine_sign_in over the two: before any engine starts and before the sign-in is
// read. Blocking (small files).
void settle_engine_sign_in();

// Whether the sessions' homes hold the held sign-in of `engine` (client::engine_sign_in_copied);
// false without a local data folder.
bool engine_sign_in_in_homes(client::Engine engine);

}  // namespace tavrin::services
