#include <fmt/format.h>

#include <chrono>

#include "mcp/tool_results.h"
#include "mcp/tools/app_view/app_view_tools.h"
#include "platform/child_process.h"
#include "platform/scratch_dir.h"
#include "services/agent_session_scope.h"
#include "text/utf8.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/file_io.h"

namespace tavrin::mcp {

namespace {

constexpr std::string_view kUnattendedScreenRefusal =
    "Refused: this session runs with nobody watching, and a screenshot shows whatever the person has on "
    "their screen. Carry on without it, and say in your report what you could not see.";

// A whole screen as PNG is a few megabytes; far past this is no screenshot.
constexpr std::size_t kScreenshotReadLimit = std::size_t{256} << 20;

}  // namespace

ToolOutcome capture_screen_tool(const ScreenCaptureProgram& program) {
  if (services::agent_session_scope().unattended) return error_result(std::string(kUnattendedScreenRefusal));
  // A folder of our own (0700), so no one else can read the picture or put a file in its place.
  auto folder = platform::ScratchDir::create("quobel-screenshot");
  if (!folder)
    return internal_error(fmt::format("Failed to run {}: no private folder for the picture: {}", program.name,
                                      folder.error().to_string()));
  const auto file = *folder / "screen.png";

  platform::ChildSpec spec;
  spec.argv = program.argv;
  spec.argv.push_back(file.string());
  // A display that never answers must not hold the call for ever.
  spec.time_limit = std::chrono::seconds(60);
  auto ran = platform::run_child(spec);
  if (!ran) return internal_error(fmt::format("Failed to run {}: {}", program.name, ran.error().to_string()));
  if (!ran->success()) {
    const std::string why = ran->timed_out ? "did not finish within 60 seconds" : text::utf8_lossy(ran->err);
    return error_result(fmt::format("{} failed: {}", program.name, why));
  }
  auto bytes = utils::file_io::read_text(file, kScreenshotReadLimit);
  if (!bytes) return internal_error("Failed to read screenshot: " + bytes.error().to_string());
  return tool_result(nlohmann::json::array({image_item(*bytes, "image/png")}));
}

boost::asio::awaitable<ToolOutcome> screenshot_frontend(const McpToolServer&) {
  co_return utils::run_blocking([] { return capture_screen_tool(); });
}

}  // namespace tavrin::mcp
