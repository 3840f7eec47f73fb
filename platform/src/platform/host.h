// Facts about the user and the machine, in their Linux forms.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tavrin::platform {

// The user's home folder: $HOME when set and not empty, else the password database's entry;
// none when neither gives a path.
std::optional<std::filesystem::path> home_dir();

// Roaming settings folder: $XDG_CONFIG_HOME when set to an absolute path, else <home>/.config.
// Relative to the working directory when there is no home folder.
std::filesystem::path config_home();

// Local data folder: $XDG_DATA_HOME when set to an absolute path, else <home>/.local/share.
std::filesystem::path data_home();

// The machine's host name, or none when it cannot be read.
std::optional<std::string> host_name();

// The running program's file (/proc/self/exe followed); `ec` tells why when it cannot be named.
std::filesystem::path current_executable_path(std::error_code& ec);

// The user's temporary folder: $TMPDIR when set and not empty, else /tmp.
std::filesystem::path temp_dir();

// Processors this process may run on (its affinity mask, which taskset and container limits
// narrow), at least 1.
std::uint32_t usable_processors();

// Total physical memory in bytes, from a fresh system query; 0 when it cannot be read.
std::uint64_t total_memory_bytes();

// Total physical memory in whole gibibytes, rounded down.
inline std::uint32_t total_memory_gb() {
  return static_cast<std::uint32_t>(total_memory_bytes() >> 30);
}

// The operating system's long name: PRETTY_NAME of /etc/os-release (else of
// /usr/lib/os-release), else uname's system name and release ("Linux 6.1.0-18-amd64"); white
// space trimmed, none when nothing gives a name.
std::optional<std::string> os_version_name();

// The PRETTY_NAME value of an os-release text, its quotes and backslash escapes undone; none
// when the key is absent or its value empty.
std::optional<std::string> os_release_pretty_name(std::string_view text);

// The machine's own processor as uname names it ("x86_64", "aarch64", "i686"); none when uname
// fails.
std::optional<std::string> machine_hardware_name();

}  // namespace tavrin::platform
