// The file tools: `explore_path` (a folder tree, a page at a time), `find_vault_files` (files of
// the vault by name glob and path substring, newest first) and `export_asset` (a photo's
// original written to a file). Every path they are given passes the path guard first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/desktop_tool_params.h"
#include "mcp/search_tool_params.h"
#include "mcp/tool_router.h"

namespace tavrin::mcp {

// The parent of the Registry folder, or the Registry folder itself when it has none.
std::filesystem::path file_tools_vault_root(const McpToolServer& server);

// Byte-wise glob of a file name: `?` one byte, `*` any run, neither crossing "/".
bool glob_match_file_name(std::string_view pattern, std::string_view name);

// The extension of an original by its first bytes, else the source file's (lower case), else
// "bin".
std::string exported_extension(std::string_view bytes,
                               const std::optional<std::filesystem::path>& source_file);

// "1.5" for 1536 bytes, "2" for 2048: kilobytes in the shortest exact form.
std::string kilobytes_text(std::uint64_t bytes);

ToolOutcome run_explore_path(const McpToolServer& server, const ExplorePathParams& params);
ToolOutcome run_find_vault_files(const McpToolServer& server, const FindVaultFilesParams& params);

boost::asio::awaitable<ToolOutcome> explore_path(const McpToolServer& server, ExplorePathParams params);
boost::asio::awaitable<ToolOutcome> find_vault_files(const McpToolServer& server,
                                                     FindVaultFilesParams params);
boost::asio::awaitable<ToolOutcome> export_asset(const McpToolServer& server, ExportAssetParams params);

}  // namespace tavrin::mcp
