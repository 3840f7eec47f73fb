// Making a Node.js of major 22 or newer available: the app's own runtime when it answers, else
// the machine's when it can take global npm installs (or already has browser-automation), else
// a fresh install of the current LTS release from the Node.js release site, checked against the
// release's SHASUMS256.txt before anything of it is unpacked or run.
//
// One ensure runs at a time in the process; a second caller waits, then makes every check again.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::services {

enum class NodeRuntimeErrorKind { Download, Checksum, Setup };

struct NodeRuntimeError {
  NodeRuntimeErrorKind kind = NodeRuntimeErrorKind::Setup;
  std::string message;
  // Download("…") with the message quoted and escaped, for the log.
  std::string debug() const;
  bool operator==(const NodeRuntimeError&) const = default;
};

template <class T>
using NodeResult = std::expected<T, NodeRuntimeError>;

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

boost::asio::awaitable<NodeResult<NodeRuntime>> ensure_node_runtime();
// Downloads, checks and unpacks the current LTS release into <root>/runtime.
boost::asio::awaitable<NodeResult<InstalledNodeRuntime>> install_node_runtime(std::filesystem::path root);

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
