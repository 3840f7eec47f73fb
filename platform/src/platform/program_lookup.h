// Finding a program by name in one folder, and beside the running executable.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tavrin::platform {

// The program `name` in `folder`: the bare name (Linux programs carry no extension), when it is
// a regular file we may run. A symbolic link, a folder, a file without the right to run it or
// one whose metadata cannot be read does not count: none.
std::optional<std::filesystem::path> program_name_candidates(const std::filesystem::path& folder,
                                                             std::string_view name);

// The program `name` in the folder of the running executable, by the rule above; none when the
// executable's path or folder cannot be had.
std::optional<std::filesystem::path> find_program_beside_exe(std::string_view name);

// The program `name` in the first folder of PATH that has it as a file we may run (a link to
// one counts, as installers put links there); none when PATH is unset or no folder has it.
// Empty PATH entries and relative folders are skipped.
std::optional<std::filesystem::path> find_program_on_path(std::string_view name);
// The same over a search list of our own making (folders joined by ':').
std::optional<std::filesystem::path> find_program_in_search_list(std::string_view search_list,
                                                                 std::string_view name);

}  // namespace tavrin::platform
