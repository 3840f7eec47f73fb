// The scratch configuration the configuration tools' tests share: a config.json holding the
// required keys and whatever members a case adds, a Registry folder beside it, and the answers'
// parts. Every case runs as an attended session unless it sets the variable itself.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "mcp/tool_router.h"
#include "mcp/tool_support/tool_config.h"
#include "testing/files.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace tavrin::mcp::config_test_support {

class ConfigToolsTest : public ::testing::Test {
 protected:
  ConfigToolsTest() {
    server_.config_path = dir_.path() / "config.json";
    server_.registry_dir = dir_.path() / "vault" / "Registry";
    write_config();
  }

  // The file with the required keys, then `members` (JSON members with a trailing comma).
  void write_config(std::string_view members = "") {
    tavrin::testing::write_file(
        server_.config_path,
        "{" + std::string(members) +
            "\"onboarding_complete\": true, \"onboarding_step\": 0, \"selected_assets\": [], "
            "\"photos_permission_granted\": false, \"full_disk_access_granted\": false}");
  }

  std::string file_text() const { return tavrin::testing::read_file(server_.config_path); }

  models::AppConfig stored() const {
    auto read = read_config_for_tool(server_.config_path);
    if (auto* error = std::get_if<ProtocolError>(&read)) ADD_FAILURE() << error->message;
    return std::holds_alternative<models::AppConfig>(read) ? std::get<models::AppConfig>(read)
                                                           : models::AppConfig{};
  }

  // The one text item of a result; the message of a protocol error.
  static std::string text_of(const ToolOutcome& outcome) {
    if (const auto* error = std::get_if<ProtocolError>(&outcome)) return error->message;
    const auto& result = std::get<CallToolResult>(outcome);
    EXPECT_EQ(result.content.size(), 1u);
    return result.content.at(0).at("text").get<std::string>();
  }
  static bool succeeded(const ToolOutcome& outcome) {
    const auto* result = std::get_if<CallToolResult>(&outcome);
    return result && result->is_error == false;
  }
  static bool refused(const ToolOutcome& outcome) {
    const auto* result = std::get_if<CallToolResult>(&outcome);
    return result && result->is_error == true;
  }
  static bool internal(const ToolOutcome& outcome) {
    const auto* error = std::get_if<ProtocolError>(&outcome);
    return error && error->code == kInternalError;
  }

  tavrin::testing::ScopedEnv attended_{"TV_UNATTENDED_SESSION", std::nullopt};
  tavrin::testing::TempDir dir_{"config-tools"};
  McpToolServer server_;
};

}  // namespace tavrin::mcp::config_test_support
