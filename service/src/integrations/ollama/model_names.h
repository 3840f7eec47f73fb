// Matching a configured model name against the names a server lists, where a missing tag and
// the tag ":latest" name the same model.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin::integrations::ollama {

// The name with every ":latest" removed.
std::string strip_latest_tag(std::string_view name);

// Whether some listed name, stripped, equals the model as given or stripped.
bool model_is_listed(const std::vector<std::string>& listed, std::string_view model);

}  // namespace tavrin::integrations::ollama
