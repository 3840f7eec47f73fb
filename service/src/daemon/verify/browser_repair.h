// What the browser check hands its repair session: the prompt, the page the session proves its
// repair on, and opening that page in the browser this machine has.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::services {
struct NodeRuntime;
}

namespace tavrin::daemon::verify {

inline constexpr std::string_view kBrowserCheckPageTitle = "Your browser automation works";
inline constexpr std::string_view kBrowserCheckTab = "onboarding-check";

struct BrowserCheckPage {
  std::string url;
  std::string title;
};

BrowserCheckPage browser_check_page(std::optional<std::string_view> locale);

struct BrowserRepairInputs {
  std::filesystem::path result_path;
  // BCP 47 tag of the person's language; none for English.
  std::optional<std::string> language;
  std::optional<std::string> locale;
  // The session is Codex (the app starts the automation browser and shows the page itself)
  // rather than Claude Code (the session does both).
  bool codex = false;
  // The browser program the session brings forward with the page (Claude Code only).
  std::string browser_program = "google-chrome";
};

std::string browser_repair_prompt(const BrowserRepairInputs& in, const services::NodeRuntime& node);

// Starts the browser program found on PATH with `address` as its one argument, detached and not
// waited for. Only http and https addresses are opened: the browser would also open files and
// other schemes.
Result<> open_in_chrome(std::string_view address);

}  // namespace tavrin::daemon::verify
