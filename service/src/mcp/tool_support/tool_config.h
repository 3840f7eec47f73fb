// The configuration file as tool bodies read and write it: the file itself on every call (not
// the service's cached copy, no defaults for a missing file, no repairs), and the vault folder
// it names. Failures are the -32603 errors the bodies answer with.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <variant>

#include "mcp/tool_router.h"
#include "models/app_config.h"

namespace tavrin::mcp {

template <class T>
using ConfigOr = std::variant<T, ProtocolError>;

// The file's text, or "Failed to read config: {}" (missing, unreadable, not a regular file, not
// UTF-8).
ConfigOr<std::string> read_config_text_for_tool(const std::filesystem::path& config_path);

// read_config_for_tool's read failures, or "Failed to parse config: {}".
ConfigOr<models::AppConfig> read_config_for_tool(const std::filesystem::path& config_path);

// The record as pretty JSON (declaration order, two spaces, no final line feed), written through
// the configuration store's temporary-file writer under its write lock. "Failed to serialize
// config: {}" or "Failed to write config: {}".
std::optional<ProtocolError> write_config_for_tool(const std::filesystem::path& config_path,
                                                   const models::AppConfig& config);

// Reads, lets `change` edit the record, and writes it back, holding the write lock throughout so
// a change the service or the desktop application makes meanwhile is not lost. `change` may
// answer an error, which ends the call with nothing written.
ConfigOr<models::AppConfig> update_config_for_tool(
    const std::filesystem::path& config_path,
    const std::function<std::optional<ProtocolError>(models::AppConfig&)>& change);

// The configuration's `tavrin_path` (not checked to exist), or "No data folder configured
// (tavrin_path is empty)".
ConfigOr<std::filesystem::path> tool_vault_root(const McpToolServer& server);

}  // namespace tavrin::mcp
