// Making a Node.js of major 22 or newer available: the app's own runtime when it answers, else
// the machine's when it can take global npm installs (or already has browser-automation), else
// a fresh install of the current LTS release from the Node.js release site, checked against the
// release's SHASUMS256.txt before anything of it is unpacked or run.
//
// One ensure runs at a time in the process; a second caller waits, then makes every check again.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::services {

// An install of Node.js or Chrome says how it failed by its error's kind, which the set-up
// screen turns into advice: unavailable when a download failed, malformed when what was fetched
// failed its check (Node.js's published checksum, Chrome's signature), any other kind for the
// unpacking and set-up.
//
// The log form of such a failure: "Download", `checked` (the check's name: "Checksum",
// "Unverified") or "Setup", then the text quoted and escaped in parentheses: Checksum("abc").
std::string install_failure_log_text(const Error& failure, std::string_view checked);

struct NodeRuntime {
  enum class Form { Managed, Machine };
  Form form = Form::Managed;
  // The app's runtime folder (Managed only); the machine's node is found on PATH.
  std::filesystem::path folder;
  std::string version;
};

struct InstalledNodeRuntime {
  std::string version;
  std::filesystem::path folder;
};

// The release site: $QUOBEL_NODE_DIST_URL when set and not empty (a trailing "/" dropped), else
// the Node.js project's /dist folder.
std::string node_dist_base_url();

boost::asio::awaitable<Result<NodeRuntime>> ensure_node_runtime();
// Downloads, checks and unpacks the current LTS release into <root>/runtime.
boost::asio::awaitable<Result<InstalledNodeRuntime>> install_node_runtime(std::filesystem::path root);

// `<folder>/bin/node --version`, trimmed, when it answers within 15 s with major 22 or newer.
// Blocking.
std::optional<std::string> node_version_string(const std::filesystem::path& folder);

// Archive bytes fetched by the install under way, and whether its download runs now.
std::uint64_t node_download_bytes();
bool node_download_active();

// Unpacks the tar or zip archive `archive` into `staging`, every entry under its own relative
// path. An absolute path, a ".." component, or a link pointing out of `staging` is refused and
// ends the unpack. Blocking.
Result<> unpack_archive_into(const std::filesystem::path& archive, const std::filesystem::path& staging);

}  // namespace tavrin::services
