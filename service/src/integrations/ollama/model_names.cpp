/*
 * Compares model names as text after dropping ":latest" from both sides, so "llava" and
 * "llava:latest" match while "llava:7b" stays distinct.
 */
#include "integrations/ollama/model_names.h"

#include <algorithm>

namespace tavrin::integrations::ollama {

// A single left-to-right pass that removes the tag wherever it stands, not only at the end:
// "a:latest:latest" becomes "a".
std::string strip_latest_tag(std::string_view name) {
  constexpr std::string_view kTag = ":latest";
  std::string out;
  out.reserve(name.size());
  while (!name.empty()) {
    if (name.starts_with(kTag)) {
      name.remove_prefix(kTag.size());
    } else {
      out.push_back(name.front());
      name.remove_prefix(1);
    }
  }
  return out;
}

bool model_is_listed(const std::vector<std::string>& listed, std::string_view model) {
  const std::string stripped = strip_latest_tag(model);
  return std::any_of(listed.begin(), listed.end(), [&](const std::string& name) {
    const std::string s = strip_latest_tag(name);
    return s == stripped || s == model;
  });
}

}  // namespace tavrin::integrations::ollama
