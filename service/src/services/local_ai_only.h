// The correction that fits the configuration to this edition, which ships no local AI engine:
// the agents go back to the hosted Claude back end and photo captioning is switched off. Runs
// at every start among the start-up migrations and after a new media-folder choice.
#pragma once

#include "base/error.h"
#include "models/app_config.h"

namespace tavrin::services {

// Applies the correction to `config`, logging each change; true when something changed.
bool apply_local_ai_only(models::AppConfig& config);

// Loads, corrects and saves only when something changed. Errors carry the context
// "local_ai_only_in_tv: load config" or "local_ai_only_in_tv: save config".
Result<> correct_local_ai_only();

}  // namespace tavrin::services
