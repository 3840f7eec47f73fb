// `tool`: calls one of the MCP server's tools from a shell. The server is built in this process
// and spoken to over an in-memory duplex as an MCP client would (initialize, tools/list,
// tools/call); the answer is printed as text, and pictures are written to files.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "cli/cli.h"
#include "mcp/tool_router.h"

namespace tavrin::cli {

// What the command prints: `text` to standard output as it is, or, when the tool reported a
// failure, to standard error with a line feed, ending the process with 1.
struct ToolCommandOutput {
  std::string text;
  bool tool_failed = false;
};

struct ToolImageFolders {
  std::filesystem::path working;  // `.tmp/tool-images` goes below it; empty when unreadable
  std::filesystem::path temporary;
};

// The text of a `tools/call` result: its text items and saved pictures, one per line, or the
// structured content as indented JSON when there is no text. `failed` when `isError` is true
// (the text then "the tool reported an error" when empty).
ToolCommandOutput render_tool_result(const nlohmann::json& result, std::string_view tool_name,
                                     const ToolImageFolders& folders);

// The name usage lines give the program: the file name of the path it was started as, without
// its last extension, as valid UTF-8; "app" when that leaves nothing.
std::string tool_program_name_from(std::string_view started);

// Writes one picture as "<tool>-<%Y%m%d-%H%M%S>-<n>.<ext>" into `.tmp/tool-images` of the
// working folder, else `tool-images` of the temporary folder; the file's path.
Result<std::string> save_tool_image(std::string_view tool_name, int number, std::string_view mime_type,
                                    std::string_view base64_data, const ToolImageFolders& folders);

// The bridge against a built server: handshake, list, then the catalogue, a tool's help or a
// call, as the words say. `read_stdin` is asked only for `-`.
boost::asio::awaitable<Result<ToolCommandOutput>> run_tool_bridge(
    std::shared_ptr<const mcp::McpToolServer> server, std::vector<std::string> words, std::string program,
    std::function<Result<std::string>()> read_stdin, ToolImageFolders folders);

// The command as the dispatcher runs it.
boost::asio::awaitable<Result<>> run_tool_command(const Tool& command);

}  // namespace tavrin::cli
