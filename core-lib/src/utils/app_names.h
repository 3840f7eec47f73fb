// The application name, bundle identifier and machine name: computed once per process on
// first use, then fixed (later changes of the environment are not seen).
#pragma once

#include <string>
#include <string_view>

namespace tavrin::utils {

// $TAVRIN_APP_NAME when set and not empty, else "Quobel".
const std::string& app_name();

// $TAVRIN_BUNDLE_ID when set and not empty, else this edition's "app.quobel.Quobel".
const std::string& bundle_id();

// The host name as a slug ("DESKTOP_Study.local" -> "desktop-study"), "unknown-mac" when empty.
const std::string& machine_name();

// The slug rule on its own: drop a trailing ".local", lower-case ASCII letters, keep ASCII
// letters and digits, turn every run of other characters into one "-", trim "-" at both ends;
// "unknown-mac" when nothing remains.
std::string machine_name_from_host(std::string_view host);

}  // namespace tavrin::utils
