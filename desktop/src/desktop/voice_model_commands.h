// The page commands that fetch the speech model ahead of use and remove the downloaded models.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/dispatcher.h"

namespace tavrin::desktop {

// The folders the service keeps speech models in, the current one first, then the one it
// moved them from: <data>/Halvetic/models and <data>/Tavrin/models, where <data> is
// $XDG_DATA_HOME when absolute, else $HOME/.local/share. None when neither variable says.
std::optional<std::vector<std::filesystem::path>> voice_model_folders();

// Removes the model folders and tells, in one sentence, what happened.
std::string remove_voice_models(const std::optional<std::vector<std::filesystem::path>>& folders);

// `voice_model_prefetch` (the service's POST /models/whisper/prefetch, its reply as it is) and
// `voice_model_remove`.
CommandTable voice_model_command_table();

}  // namespace tavrin::desktop
