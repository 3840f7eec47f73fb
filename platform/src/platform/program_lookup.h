// Finding a program by name in one folder, and beside the running executable.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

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

// What runs outside the agents' sandbox (tmux, git, ffmpeg, the browser, …) comes only from
// places no round can write. PATH and the person's own folders do not qualify: a round writes
// them, and its program would run here with the key readable. The system's program folders do:
// every folder from / down to the program (and the program) is owned by root and writable by no
// one else, so no user's round can change them, and the sandbox binds the trees that hold them
// read-only (`trusted_program_trees`), so a round run as root cannot either. QUOBEL_PROGRAM_DIRS
// (folders joined by ':', set by tests to stand programs in or leave one out) replaces those
// folders when set; its folders are taken as they are, and bound read-only inside too.

// /usr/local/bin, /usr/bin, /bin, /usr/local/sbin, /usr/sbin, /sbin; QUOBEL_PROGRAM_DIRS's
// absolute folders that exist in their place when it is set.
std::vector<std::filesystem::path> trusted_program_folders();

// The trees the agents' sandbox binds read-only: /usr, /etc (the links that pick programs and
// libraries live there), /opt, each of /bin, /sbin, /lib, /lib64 that is a folder of its own and
// not a link into /usr, QUOBEL_PROGRAM_DIRS's folders, and the running executable's own folder
// (what either program runs from beside itself, found again through /proc/self/exe, so a
// renamed folder leads to the renamed, still read-only, one); those that exist, link-free.
std::vector<std::filesystem::path> trusted_program_trees();

// Whether the file at `path`, its links followed, is one no round can change by the rule above.
bool is_trusted_program_place(const std::filesystem::path& path);

// The program `name` from the first trusted folder that has it as a runnable regular file in a
// trusted place; none otherwise. Never a PATH search.
std::optional<std::filesystem::path> find_trusted_program(std::string_view name);

}  // namespace tavrin::platform
