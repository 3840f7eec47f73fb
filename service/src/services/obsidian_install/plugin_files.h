// The three files of the Obsidian editor plug-in that the service installs, as the build joined
// them (see cmake/obsidian_plugin.cmake).
#pragma once

#include <string_view>

namespace tavrin::services {

std::string_view obsidian_plugin_manifest();
std::string_view obsidian_plugin_main_js();
std::string_view obsidian_plugin_styles();

}  // namespace tavrin::services
