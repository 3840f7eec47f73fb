// The correction that fits the configuration to this edition, which ships no local AI engine:
// the agents go back to the hosted Claude back end and photo captioning is switched off. Runs
// at every start among the start-up migrations and after a new media-folder choice; the photo
// part also whenever the configuration file is read afresh.
#pragma once

#include "base/error.h"
#include "models/app_config.h"

namespace tavrin::services {

// Applies the correction to `config`, logging each change; true when something changed.
bool apply_local_ai_only(models::AppConfig& config);

// The correction's photo part alone: caption_photos turned off, and logged, when `config` has it
// on; true when it did. Also applied to every configuration read afresh from the file, so that
// switching captions on while the service runs is refused as a start refuses it.
bool refuse_photo_captions(models::AppConfig& config);

// Loads, corrects and saves only when something changed. Errors carry the context
// "local_ai_only_in_tv: load config" or "local_ai_only_in_tv: save config".
Result<> correct_local_ai_only();

}  // namespace tavrin::services
