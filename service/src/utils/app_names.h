// The application name, bundle identifier and machine name: computed once per process on
// first use, then fixed (later changes of the environment are not seen).
#pragma once

#include <string>
#include <string_view>

namespace tavrin::utils {

// $TAVRIN_APP_NAME when it gives a name (name_from_environment), else "Quobel".
const std::string& app_name();

inline constexpr std::string_view kEditionBundleId = "app.quobel.Quobel";
// The service's executable's file name: the command agents run for the app's tools.
inline constexpr std::string_view kServiceExecutableName = "quobeld";

// $TAVRIN_BUNDLE_ID when it gives a name, else this edition's kEditionBundleId.
const std::string& bundle_id();

// An environment value as a name: `value` when it is set, not empty and valid UTF-8 (a name
// becomes folder names and texts), else `fallback`.
std::string name_from_environment(const char* value, std::string_view fallback);

// The host name as a slug ("DESKTOP_Study.local" -> "desktop-study"), "unknown-mac" when empty.
const std::string& machine_name();

// The slug rule on its own: drop a trailing ".local", lower-case ASCII letters, keep ASCII
// letters and digits, turn every run of other characters into one "-", trim "-" at both ends;
// "unknown-mac" when nothing remains.
std::string machine_name_from_host(std::string_view host);

}  // namespace tavrin::utils
