// Windows' consent prompt for a package-manager install can open behind the application's
// window, where the install then seems to hang; a Windows build watches for such prompts and
// brings each forward once. Here the recognising and the once-only rule are pure functions over
// what a window enumeration reports. On Linux there is no such prompt (the set-up prints the
// `sudo apt install …` line for the person to run and never starts an installer that asks for
// elevation), so the watcher is not started.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::desktop {

// A top-level window as an enumeration reports it; texts in UTF-16 code units, uncut.
struct TopWindow {
  std::uint64_t handle = 0;
  bool visible = false;
  std::u16string class_name;
  std::u16string title;
};

struct InstallPrompt {
  std::uint64_t handle = 0;
  std::u16string title;  // as read: at most kPromptTitleUnits units
  bool operator==(const InstallPrompt&) const = default;
};

inline constexpr std::size_t kPromptClassUnits = 128;
inline constexpr std::size_t kPromptTitleUnits = 512;
inline constexpr std::u16string_view kPromptClassName =
    u"$$$Secure UAP Dummy Window Class For Interim Dialog";

// The class name read over at most kPromptClassUnits units is exactly the consent prompt's, and
// the title read over at most kPromptTitleUnits units, ASCII letters lower-cased, holds "\winget\".
bool is_install_prompt(std::u16string_view class_name, std::u16string_view title);
// The visible windows that are install prompts, in enumeration order.
std::vector<InstallPrompt> find_install_prompt_windows(const std::vector<TopWindow>& windows);

// The prompts already brought forward, for the life of the watcher.
class RaisedPrompts {
 public:
  // Forgets handles that are no longer among `found` (a prompt that closes and comes back under
  // the same handle is raised again), and returns the prompts of `found` not raised before,
  // which now count as raised.
  std::vector<InstallPrompt> take_new(const std::vector<InstallPrompt>& found);

 private:
  std::vector<std::uint64_t> raised_;
};

// The set-up step's part: on Linux it only logs, under "install", that the watcher does not run.
void start_install_prompt_raiser();

}  // namespace tavrin::desktop
