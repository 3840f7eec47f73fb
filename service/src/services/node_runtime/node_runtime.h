// The app's own Node.js: where it lives, which Node.js counts as new enough, which release to
// fetch and how to check it. Nothing here downloads or starts anything (node_install.h does).
//
// Linux layout: the root is <local data folder>/Halvetic/node, beside the speech models:
//   runtime/          the unpacked release (runtime/bin/node, runtime/bin/npm and npm's globals)
//   staging/          unpack area of an install
//   download/         the downloaded archive while an install runs
//   installed.json    {"file":…,"sha256":…,"version":…} of the last install, no line feed
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tavrin::services {

// Accepted when the major number is above this (22 or newer).
inline constexpr std::uint32_t kNodeMajorFloor = 22;

enum class NodePlatform { linux_os, windows, macos };

// <data home>/Halvetic/node; none when the local data folder is unknown or only relative.
std::optional<std::filesystem::path> node_runtime_root_dir();
// <root>/runtime, only when its node program is a regular file.
std::optional<std::filesystem::path> app_node_runtime_dir();
std::filesystem::path runtime_dir_of(const std::filesystem::path& root);
// The node program in a runtime folder: bin/node here (node.exe on Windows, bin/node on macOS).
std::filesystem::path node_exe_in(const std::filesystem::path& folder,
                                  NodePlatform platform = NodePlatform::linux_os);
std::filesystem::path npm_exe_in(const std::filesystem::path& folder);

// [("npm_config_prefix", runtime folder)] when the app's runtime is installed; empty otherwise.
std::vector<std::pair<std::string, std::string>> node_runtime_env_vars();

// The trimmed first line of `node --version` output when its major number is 22 or more.
std::optional<std::string> probe_node_major_version(const std::optional<std::string>& output);
// "v22.11.0" -> 22: one leading "v" dropped, the part before the first ".", decimal (a leading
// "+" allowed), fitting 32 bits.
std::optional<std::uint32_t> node_major_version_of(std::string_view text);

std::string node_release_arch();
struct NodeAssetNames {
  std::string files_key;  // as listed in index.json's "files"
  std::string archive;    // the archive's file name
};
// linux: "linux-<arch>", "node-<v>-linux-<arch>.tar.xz"; windows: "win-<arch>-zip",
// "node-<v>-win-<arch>.zip"; macos: "osx-<arch>-tar", "node-<v>-darwin-<arch>.tar.gz".
NodeAssetNames node_release_asset_names(std::string_view version, NodePlatform platform,
                                        std::string_view arch);
// The archive's top folder: its name without ".tar.xz", ".tar.gz" or ".zip".
std::string node_archive_top_folder(std::string_view archive);

// The version of the first index entry that is LTS (`lts` present and not false), of major 22 or
// more and lists `files_key`; none for an index that is not a JSON array or has no such entry.
std::optional<std::string> pick_node_release_version(std::string_view index_json, std::string_view files_key);
// The lower-cased digest of the first SHASUMS256.txt line "<64 characters> <file_name> …".
std::optional<std::string> shasums_entry_for_file(std::string_view shasums, std::string_view file_name);

// SHA-256 of a regular file in 64 KiB reads, as 64 lower-case hex digits; the read error else.
Result<std::string> sha256_file_hex(const std::filesystem::path& path);

// Creates `folder` with its parents and tries an empty ".hv-write-probe-<pid>" in it, removed
// again.
bool dir_is_writable_probe(const std::filesystem::path& folder);

}  // namespace tavrin::services
