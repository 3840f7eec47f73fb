/*
 * Runs one tool of the in-process MCP server from shell words and prints what it answers.
 * run_tool_command prepares the folders and the server, then run_tool_bridge does the handshake,
 * fetches the tool list and picks catalogue, help or call. A call's result goes through
 * render_tool_result, which hands pictures to save_tool_image and puts their paths in the text. A
 * tool that reports a failure is still a successful Result with tool_failed set; errors are kept
 * for a command that could not be carried out.
 */
#include "cli/tool_command.h"

#include <errno.h>
#include <fmt/core.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "cli/edition_config_dir.h"
#include "cli/mcp_server_command.h"
#include "mcp/duplex_pipe.h"
#include "mcp/mcp_connection.h"
#include "mcp/tool_bridge.h"
#include "text/utf8.h"
#include "utils/base64.h"
#include "utils/files/file_io.h"
#include "utils/files/service_folders.h"

namespace tavrin::cli {
namespace {

namespace fs = std::filesystem;

std::string image_extension(std::string_view mime) {
  if (mime == "image/jpeg" || mime == "image/jpg") return "jpg";
  if (mime == "image/png") return "png";
  // The type comes from the tool's server: only a plain word may become part of a file name,
  // so "image/../../x" cannot place the file outside the images folder.
  if (mime.starts_with("image/")) {
    std::string_view subtype = mime.substr(6);
    // Up to 8 lower-case letters or digits pass: "jp2" is kept, while "svg+xml" and "WEBP" end as
    // "bin".
    const bool plain = !subtype.empty() && subtype.size() <= 8 &&
                       std::all_of(subtype.begin(), subtype.end(),
                                   [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
    if (plain) return std::string(subtype);
  }
  return "bin";
}

// Local time as 15 characters, such as 20260131-235959. It is only exact to the second, so the
// picture's number must keep the pictures of one result apart.
std::string local_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
  return std::string(buf, n);
}

Result<std::string> write_image_into(const fs::path& folder, const std::string& file_name,
                                     const std::string& bytes) {
  std::error_code ec;
  // A folder that already exists is no error; a plain file standing somewhere on the path is.
  fs::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  fs::path file = folder / file_name;
  if (auto written = utils::file_io::write_text(file, bytes); !written) return fail(written.error());
  return file.string();
}

std::string tool_program_name() {
  return tool_program_name_from(program_invocation_name ? program_invocation_name : "");
}

// Reads bytes until end of input. A read interrupted by a signal is repeated, because it is
// neither an end nor a failure.
Result<std::string> read_all_stdin() {
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n == 0) return text;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::error_code(errno, std::generic_category()).message());
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
}

ToolImageFolders image_folders() {
  ToolImageFolders folders;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  // The working folder can be unreadable, for instance after it was deleted. It then stays empty,
  // and save_tool_image goes straight to the temporary one.
  if (!ec) folders.working = cwd;
  folders.temporary = fs::temp_directory_path(ec);
  if (ec) folders.temporary = "/tmp";
  return folders;
}

std::string no_tool_text(std::string_view name, std::string_view program) {
  return fmt::format("No tool called `{}`. `{} tool list` lists them.", name, program);
}

}  // namespace

// stem() drops only the last extension, so "./tool.v2.bin" gives "tool.v2"; a path ending in a
// slash has no file name and gives "app".
std::string tool_program_name_from(std::string_view started) {
  std::string name = text::utf8_lossy(fs::path(started).stem().string());
  return name.empty() ? "app" : name;
}

Result<std::string> save_tool_image(std::string_view tool_name, int number, std::string_view mime_type,
                                    std::string_view base64_data, const ToolImageFolders& folders) {
  // Decoding comes first, so bad data creates no folder and no file.
  auto bytes = utils::base64_decode(base64_data);
  if (!bytes) return fail("the image is not valid base64");
  std::string file_name =
      fmt::format("{}-{}-{}.{}", tool_name, local_stamp(), number, image_extension(mime_type));
  Error last("no folder was tried");
  if (!folders.working.empty()) {
    auto saved = write_image_into(folders.working / ".tmp" / "tool-images", file_name, *bytes);
    if (saved) return saved;
    last = saved.error();
  }
  auto saved = write_image_into(folders.temporary / "tool-images", file_name, *bytes);
  if (saved) return saved;
  last = saved.error();
  // The temporary folder is tried last, so the message carries its error.
  return fail("no folder to write it to: " + last.to_string());
}

ToolCommandOutput render_tool_result(const nlohmann::json& result, std::string_view tool_name,
                                     const ToolImageFolders& folders) {
  std::vector<std::string> parts;
  int images = 0;
  if (result.is_object()) {
    if (auto content = result.find("content"); content != result.end() && content->is_array()) {
      for (const auto& item : *content) {
        if (!item.is_object()) continue;
        // Any item with a string `text` counts as text, whatever its type. Items that are neither
        // text nor image are passed over.
        if (auto text = item.find("text"); text != item.end() && text->is_string()) {
          parts.push_back(text->get<std::string>());
        } else if (item.value("type", nlohmann::json()) == "image") {
          // Counted before saving, so a picture that fails still uses up its number: if the second
          // of three fails, the files end in -1 and -3.
          ++images;
          auto mime = item.value("mimeType", nlohmann::json());
          auto data = item.value("data", nlohmann::json());
          auto saved =
              save_tool_image(tool_name, images, mime.is_string() ? mime.get<std::string>() : "image/png",
                              data.is_string() ? data.get<std::string>() : "", folders);
          // A picture that cannot be saved becomes a line of the answer and does not fail the
          // whole result.
          parts.push_back(
              saved ? fmt::format("Image saved to {} (open it with the Read tool to see it)", *saved)
                    : "An image came back and could not be saved: " + saved.error().to_string());
        }
      }
    }
  }
  ToolCommandOutput out;
  for (std::size_t i = 0; i < parts.size(); ++i) out.text += (i ? "\n" : "") + parts[i];
  // The test is on the joined text, so a single empty text item also lets the structured content
  // through.
  if (out.text.empty() && result.is_object() && result.contains("structuredContent"))
    out.text = result["structuredContent"].dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  // Only the boolean true marks a failure; a missing flag reads as null and compares unequal.
  if (result.is_object() && result.value("isError", nlohmann::json()) == true) {
    out.tool_failed = true;
    if (out.text.empty()) out.text = "the tool reported an error";
  }
  return out;
}

// The parameters are taken by value, so the coroutine owns them across its suspensions.
boost::asio::awaitable<Result<ToolCommandOutput>> run_tool_bridge(
    std::shared_ptr<const mcp::McpToolServer> server, std::vector<std::string> words, std::string program,
    std::function<Result<std::string>()> read_stdin, ToolImageFolders folders) {
  auto ends = mcp::make_duplex();
  auto executor = co_await boost::asio::this_coro::executor;
  // The server runs as its own coroutine on the same executor and answers while this one waits.
  // Each side holds one end of the duplex.
  boost::asio::co_spawn(executor, mcp::serve_mcp_owned(std::move(server), std::move(ends.second)),
                        boost::asio::detached);
  mcp::BridgeConnection bridge(*ends.first);

  nlohmann::json hello = {{"protocolVersion", "2025-03-26"},
                          {"capabilities", nlohmann::json::object()},
                          {"clientInfo", {{"name", "cli"}, {"version", "0.10.0"}}}};
  auto started = co_await bridge.request("initialize", std::move(hello));
  if (!started)
    co_return std::unexpected(std::move(started.error()).context("the tool server did not start"));
  // A notification has no id and gets no answer, hence send_line and not request. The protocol
  // wants it after `initialize` and before normal requests.
  nlohmann::json initialized = {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};
  co_await bridge.send_line(initialized);
  auto listed = co_await bridge.request("tools/list", nlohmann::json::object());
  if (!listed) co_return std::unexpected(std::move(listed.error()));
  nlohmann::json tools = mcp::sorted_tool_list(*listed);

  // These words are looked at before tool names, so a tool called "list" or "help" could not be
  // called from here.
  if (words.empty() || words[0] == "list" || words[0] == "-h" || words[0] == "--help" ||
      (words[0] == "help" && words.size() == 1))
    co_return ToolCommandOutput{mcp::print_tool_catalogue(tools, program), false};
  if (words[0] == "help") {
    // words[1] exists, since a lone "help" was answered with the catalogue. Further words are
    // ignored.
    auto tool = mcp::find_tool_by_name(tools, words[1]);
    if (!tool) co_return fail(no_tool_text(words[1], program));
    co_return ToolCommandOutput{mcp::print_tool_help(*tool, program), false};
  }

  const std::string name = words[0];
  auto tool = mcp::find_tool_by_name(tools, name);
  if (!tool) co_return fail(no_tool_text(name, program));
  std::vector<std::string> rest(words.begin() + 1, words.end());
  std::string stdin_text;
  // Only a leading `-` reads standard input; in "n=1 -" it is left to the argument parser, which
  // refuses it.
  if (!rest.empty() && rest[0] == "-") {
    auto read = read_stdin();
    if (!read) co_return std::unexpected(std::move(read.error()));
    stdin_text = std::move(*read);
  }
  // The schema decides how a word is typed: `10` becomes a number for an integer field and stays
  // text for a string field.
  nlohmann::json schema = tool->value("inputSchema", nlohmann::json());
  auto arguments = mcp::tool_args_from_cli(rest, stdin_text, schema);
  if (!arguments) co_return std::unexpected(std::move(arguments.error()));
  nlohmann::json call = {{"name", name}, {"arguments", std::move(*arguments)}};
  auto called = co_await bridge.request("tools/call", std::move(call));
  if (!called) co_return std::unexpected(std::move(called.error()));
  ToolCommandOutput out = render_tool_result(*called, name, folders);
  // The rendered text has no final newline; the catalogue and help texts bring their own.
  out.text += "\n";
  co_return out;
}

boost::asio::awaitable<Result<>> run_tool_command(const Tool& command) {
  // The order matters: the folders are read from the environment after the edition's folder was
  // adopted, and the server is built after both.
  adopt_edition_config_dir();
  // The folder it adopted (if any) becomes this process's configuration folder.
  utils::install_service_folders(utils::service_folders_from_environment());
  auto server = build_cli_mcp_server();
  if (!server) co_return std::unexpected(std::move(server.error()));
  auto out = co_await run_tool_bridge(std::make_shared<const mcp::McpToolServer>(std::move(*server)),
                                      command.args, tool_program_name(), read_all_stdin, image_folders());
  if (!out) co_return std::unexpected(std::move(out.error()));
  if (out->tool_failed) {
    std::fflush(stdout);
    // The text already ends in its one newline.
    std::fwrite(out->text.data(), 1, out->text.size(), stderr);
    std::fflush(stderr);
    // _Exit runs no destructors or exit handlers and does not flush buffered output, so the
    // flushes have to come first.
    std::_Exit(1);
  }
  if (std::fwrite(out->text.data(), 1, out->text.size(), stdout) != out->text.size() ||
      std::fflush(stdout) != 0)
    co_return fail("Failed to write to standard output");
  co_return Result<>{};
}

}  // namespace tavrin::cli
