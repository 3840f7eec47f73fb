// How the person installs a program the agent rounds need: a command to run and a note, per
// program and platform. Either may be empty.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::services {

struct InstallHint {
  std::string command;
  std::string note;
  bool operator==(const InstallHint&) const = default;
};

// `own_program_path`: the running service's executable, none when it cannot be had. Ids are
// compared exactly; an unknown id has no hint.
InstallHint prerequisite_install_hint(std::string_view id, bool windows, bool has_homebrew, bool is_admin,
                                      const std::optional<std::string>& own_program_path);

}  // namespace tavrin::services
