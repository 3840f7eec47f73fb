/*
 * Moves the loaded configuration out of its result, or builds the default one instead.
 */
#include "daemon/life_config.h"

#include "services/config_service.h"

namespace tavrin::daemon {

models::AppConfig life_view_config() {
  auto config = services::load_app_config();
  return config ? std::move(*config) : models::app_config_default();
}

}  // namespace tavrin::daemon
