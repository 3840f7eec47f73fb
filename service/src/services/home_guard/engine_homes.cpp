#include "services/home_guard/engine_homes.h"

#include "utils/files/paths.h"
#include "utils/files/service_folders.h"

namespace tavrin::services {

std::optional<client::EngineHomes> app_engine_homes() {
  const utils::ServiceFolders folders = utils::service_folders();
  if (folders.data_home.empty() || folders.data_home.is_relative()) return std::nullopt;
  return client::engine_homes_in(folders.data_home);
}

std::optional<client::PersonEngineFolders> person_engine_folders() {
  const utils::ServiceFolders folders = utils::service_folders();
  if (!folders.home || folders.data_home.is_relative()) return std::nullopt;
  return client::person_engine_folders(*folders.home, folders.data_home);
}

client::EnvPairs engine_session_environment(client::EngineHomeUse use, client::EngineHomeKind kind) {
  const auto homes = app_engine_homes();
  return homes ? client::engine_home_environment(*homes, use, kind) : client::EnvPairs{};
}

void settle_engine_sign_in() {
  const auto homes = app_engine_homes();
  const auto person = person_engine_folders();
  if (homes && person) client::settle_engine_sign_in(*homes, *person);
}

bool engine_sign_in_in_homes(client::Engine engine) {
  const auto homes = app_engine_homes();
  return homes && client::engine_sign_in_copied(*homes, engine);
}

}  // namespace tavrin::services
