// What the running program says about itself in /status, /health and problem reports: its
// version, build number, source revision and branch, and executable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::daemon {

// Fixed when the program was built; the program's entry passes its own (daemon/build_info.h)
// once at start. Until then: version "0.2.2", revision "000000000", branch "HEAD".
struct BuildFacts {
  std::string version = "0.2.2";
  std::string git_commit = "000000000";
  std::string git_branch = "HEAD";
};
void set_build_facts(BuildFacts facts);
BuildFacts build_facts();

// "Info.plist" in the parent of the executable's folder, as UTF-8 text; none when there is no
// executable path, no such file, it cannot be read or it is not UTF-8.
std::optional<std::string> read_bundle_info_plist();

// The text of the first <string> element after "<key>`key`</key>" in a property list, even
// when another element lies between, white space trimmed; none without the key, without both
// tags in order after it, or for an empty value. A plain text scan: no XML is parsed.
std::optional<std::string> plist_string_value(std::string_view plist, std::string_view key);

// CFBundleShortVersionString of the bundle's Info.plist, read once per process, else the
// built-in version.
std::string app_version();

// CFBundleVersion of that file, read once per process; none without the file or the entry.
std::optional<std::string> bundle_build_number();

struct ExecutableFacts {
  std::optional<std::string> path;    // invalid UTF-8 replaced
  std::optional<std::int64_t> mtime;  // whole seconds since the epoch; none before it
};
ExecutableFacts executable_facts();

}  // namespace tavrin::daemon
