// The log sections and their notes, the screenshot through stand-in capture programs (written
// by the test as shell scripts), and the evaluation tool's two refusals.
#include "mcp/tools/app_view/app_view_tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "testing/files.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "utils/app_names.h"
#include "utils/base64.h"
#include "utils/files/service_folders.h"

namespace tavrin::mcp {
namespace {

namespace fs = std::filesystem;

std::string outcome_text(const ToolOutcome& outcome) {
  if (const auto* error = std::get_if<ProtocolError>(&outcome)) return error->message;
  return std::get<CallToolResult>(outcome).content.at(0).value("text", "");
}

TEST(ReadAppLogs, SectionsForAFullAnEmptyAndAMissingLog) {
  tavrin::testing::TempDir logs{"app-logs"};
  McpToolServer server;
  server.log_path = logs.path() / "Quobel.log";
  const std::string app = server.log_path.string();
  const std::string daemon = (logs.path() / "daemon.log").string();

  std::string ten = "\xEF\xBB\xBF";
  for (int i = 1; i <= 10; ++i) ten += "line " + std::to_string(i) + "\r\n";
  tavrin::testing::write_file(server.log_path, ten);
  tavrin::testing::write_file(logs.path() / "daemon.log", "");
  auto both = read_app_logs_tool(server, {100});
  std::string lines;
  for (int i = 1; i <= 10; ++i) lines += (i > 1 ? "\n" : "") + std::string("line ") + std::to_string(i);
  EXPECT_EQ(outcome_text(both), "## App log (last 10 of 10 lines)\nPath: " + app + "\n\n" + lines +
                                    "\n\n## Daemon log (last 0 of 0 lines)\nPath: " + daemon + "\n\n");
  EXPECT_EQ(std::get<CallToolResult>(both).is_error, false);

  EXPECT_EQ(outcome_text(read_app_logs_tool(server, {0})).substr(0, 35),
            "## App log (last 0 of 10 lines)\nPat");
  EXPECT_TRUE(outcome_text(read_app_logs_tool(server, {})).starts_with("## App log (last 10 of 10 lines)"));

  fs::remove(server.log_path);
  auto one = read_app_logs_tool(server, {5});
  EXPECT_TRUE(
      outcome_text(one).starts_with("## App log\nPath: " + app +
                                    "\n\n(no file at this path \u2014 not the same as an empty log)\n\n"
                                    "## Daemon log (last 0 of 0 lines)"))
      << outcome_text(one);
  EXPECT_EQ(std::get<CallToolResult>(one).is_error, false);

  fs::remove(logs.path() / "daemon.log");
  ASSERT_EQ(::mkfifo(server.log_path.c_str(), 0600), 0);
  auto none = read_app_logs_tool(server, {5});
  EXPECT_TRUE(outcome_text(none).starts_with("## App log\nPath: " + app + "\n\n(could not read it: "))
      << outcome_text(none);
  // The FIFO exists, so this is not "both missing".
  EXPECT_EQ(std::get<CallToolResult>(none).is_error, false);
  fs::remove(server.log_path);
  EXPECT_EQ(std::get<CallToolResult>(read_app_logs_tool(server, {5})).is_error, true);
}

class ScreenshotTest : public ::testing::Test {
 protected:
  // A stand-in capture program: `body` runs with the file to write as "$1".
  ScreenCaptureProgram stand_in(const std::string& body) {
    const fs::path script = bin_.path() / "capture";
    tavrin::testing::write_file(script, "#!/bin/sh\n" + body + "\n");
    fs::permissions(script, fs::perms::owner_all);
    return {"import", {script.string()}};
  }
  tavrin::testing::ScopedEnv attended_{"TV_UNATTENDED_SESSION", std::nullopt};
  tavrin::testing::TempDir bin_{"capture-bin"};
  tavrin::testing::TempDir private_base_{"capture-tmp"};
  tavrin::testing::ScopedEnv runtime_dir_{"XDG_RUNTIME_DIR", private_base_.path().string()};
};

TEST_F(ScreenshotTest, AnImageFromAPrivateFileThatIsRemoved) {
  const std::string png("\x89PNG\r\n\x1a\n\0rest", 12);
  tavrin::testing::write_file(bin_.path() / "picture.png", png);
  // The stand-in notes where it was asked to write and what that folder's mode is.
  auto program = stand_in("cp '" + (bin_.path() / "picture.png").string() + "' \"$1\"; echo \"$1\" > '" +
                          (bin_.path() / "asked").string() + "'; stat -c %a \"$(dirname \"$1\")\" >> '" +
                          (bin_.path() / "asked").string() + "'");
  auto outcome = capture_screen_tool(program);
  ASSERT_TRUE(std::holds_alternative<CallToolResult>(outcome)) << outcome_text(outcome);
  const auto& result = std::get<CallToolResult>(outcome);
  EXPECT_EQ(result.is_error, false);
  ASSERT_EQ(result.content.size(), 1u);
  EXPECT_EQ(
      result.content[0],
      (nlohmann::json{{"type", "image"}, {"data", utils::base64_encode(png)}, {"mimeType", "image/png"}}));
  const std::string asked = tavrin::testing::read_file(bin_.path() / "asked");
  const fs::path file = asked.substr(0, asked.find('\n'));
  EXPECT_EQ(file.parent_path().parent_path(), private_base_.path());
  EXPECT_EQ(asked.substr(asked.find('\n') + 1), "700\n");
  EXPECT_FALSE(fs::exists(file.parent_path()));
}

TEST_F(ScreenshotTest, FailuresInTheirOwnForms) {
  auto missing = capture_screen_tool({"import", {(bin_.path() / "no-such-program").string()}});
  ASSERT_TRUE(std::holds_alternative<ProtocolError>(missing));
  EXPECT_TRUE(outcome_text(missing).starts_with("Failed to run import: ")) << outcome_text(missing);

  auto failed = capture_screen_tool(stand_in("echo 'import: unable to open X server' >&2; exit 1"));
  ASSERT_TRUE(std::holds_alternative<CallToolResult>(failed));
  EXPECT_EQ(std::get<CallToolResult>(failed).is_error, true);
  EXPECT_EQ(outcome_text(failed), "import failed: import: unable to open X server\n");

  auto no_file = capture_screen_tool(stand_in("exit 0"));
  ASSERT_TRUE(std::holds_alternative<ProtocolError>(no_file));
  EXPECT_TRUE(outcome_text(no_file).starts_with("Failed to read screenshot: ")) << outcome_text(no_file);

  tavrin::testing::ScopedEnv unattended("TV_UNATTENDED_SESSION", "1");
  auto refused = capture_screen_tool(stand_in("touch '" + (bin_.path() / "ran").string() + "'"));
  ASSERT_TRUE(std::holds_alternative<CallToolResult>(refused));
  EXPECT_EQ(std::get<CallToolResult>(refused).is_error, true);
  EXPECT_TRUE(outcome_text(refused).starts_with("Refused: this session runs with nobody watching"))
      << outcome_text(refused);
  EXPECT_FALSE(fs::exists(bin_.path() / "ran"));
}

TEST(EvalFrontend, NoTokenAndNoEndpoint) {
  tavrin::testing::TempDir root{"eval-frontend"};
  utils::ScopedServiceFolders folders(utils::service_folders_under(root.path()));
  auto no_token = eval_frontend_tool(McpToolServer{}, {"return 1"});
  ASSERT_TRUE(std::holds_alternative<ProtocolError>(no_token));
  EXPECT_EQ(std::get<ProtocolError>(no_token).code, kInternalError);
  EXPECT_EQ(outcome_text(no_token),
            "GUI app is not running (no FDA token found). Start the " + utils::app_name() + " app first.");
  tavrin::testing::write_file(utils::brand_scratch_dir() / ".fda-token", "token\n");
  auto no_endpoint = eval_frontend_tool(McpToolServer{}, {"return 1"});
  ASSERT_TRUE(std::holds_alternative<ProtocolError>(no_endpoint));
  EXPECT_EQ(
      outcome_text(no_endpoint),
      "Could not reach GUI app at :21435 \u2014 is it running? Error: this build's app has no evaluation "
      "endpoint");
}

}  // namespace
}  // namespace tavrin::mcp
