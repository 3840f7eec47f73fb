// What the running program says about itself in /status and /health: its version, build
// number, source revision and executable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tavrin::daemon {

// Fixed when the program was built; the program's entry passes its own (daemon/build_info.h)
// once at start. Until then: version "0.2.2", revision "000000000".
struct BuildFacts {
  std::string version = "0.2.2";
  std::string git_commit = "000000000";
};
void set_build_facts(BuildFacts facts);
BuildFacts build_facts();

// CFBundleShortVersionString of "Info.plist" in the parent of the executable's folder, else
// the built-in version. Looked up on every call.
std::string app_version();

// CFBundleVersion of that file, read once per process; none without the file or the entry.
std::optional<std::string> bundle_build_version();

// The string entry `key` of a property list's top-level dict; none when unreadable or absent.
std::optional<std::string> plist_string(const std::filesystem::path& plist, const std::string& key);

struct ExecutableFacts {
  std::optional<std::string> path;   // invalid UTF-8 replaced
  std::optional<std::int64_t> mtime;  // whole seconds since the epoch; none before it
};
ExecutableFacts executable_facts();

}  // namespace tavrin::daemon
