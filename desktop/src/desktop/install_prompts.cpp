/*
 * Picks consent prompts out of the enumerated windows by class name and title, then lets through
 * those not yet brought forward. The two filter functions keep no state; RaisedPrompts remembers
 * handles between rounds, so its `take_new` needs the complete result of each enumeration, not a
 * part of it.
 */
#include "desktop/install_prompts.h"

#include <algorithm>

#include "desktop/app_log.h"

namespace tavrin::desktop {

namespace {

char16_t ascii_lower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

}  // namespace

bool is_install_prompt(std::u16string_view class_name, std::u16string_view title) {
  // The wanted name has 51 units, so the cut at 128 cannot make a longer class name equal to it.
  if (class_name.substr(0, kPromptClassUnits) != kPromptClassName) return false;
  std::u16string lowered(title.substr(0, kPromptTitleUnits));
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), ascii_lower);
  return lowered.find(u"\\winget\\") != std::u16string::npos;
}

std::vector<InstallPrompt> find_install_prompt_windows(const std::vector<TopWindow>& windows) {
  std::vector<InstallPrompt> out;
  for (const TopWindow& w : windows)
    if (w.visible && is_install_prompt(w.class_name, w.title))
      out.push_back({w.handle, std::u16string(std::u16string_view(w.title).substr(0, kPromptTitleUnits))});
  return out;
}

std::vector<InstallPrompt> RaisedPrompts::take_new(const std::vector<InstallPrompt>& found) {
  std::erase_if(raised_, [&](std::uint64_t handle) {
    return std::none_of(found.begin(), found.end(),
                        [&](const InstallPrompt& p) { return p.handle == handle; });
  });
  std::vector<InstallPrompt> fresh;
  for (const InstallPrompt& p : found) {
    if (std::find(raised_.begin(), raised_.end(), p.handle) != raised_.end()) continue;
    // Recorded inside the loop, so a handle listed twice in `found` is returned once.
    raised_.push_back(p.handle);
    fresh.push_back(p);
  }
  return fresh;
}

void start_install_prompt_raiser() {
  append_app_log("install", "install prompt raiser: not on Linux");
}

}  // namespace tavrin::desktop
