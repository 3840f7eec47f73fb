// Small start-up repairs and the facts the fresh-install bootstrap works from.
//
// When the start-up sequence calls them: migrate_vault_config_dir_best_effort right after the
// fresh-install bootstrap, before the banner, with the configuration's tavrin_path;
// bootstrap_user_name inside the bootstrap.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "models/sources.h"

namespace tavrin::daemon {

// Renames <root>/.tavrin to <root>/.quobel when only the legacy folder exists. An empty or
// missing root does nothing. Only logs; never fails.
void migrate_vault_config_dir_best_effort(const std::string& root);

// $USER, else $LOGNAME, else "user". An empty or non-UTF-8 value counts as unset. The name
// becomes part of a folder name, so every "/", "\" and control character is replaced by "-".
std::string bootstrap_user_name();
// The rule on its own, for the two variables' values (null: unset).
std::string bootstrap_user_name_from(const char* user, const char* logname);

}  // namespace tavrin::daemon
