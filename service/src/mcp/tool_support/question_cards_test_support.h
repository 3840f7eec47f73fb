// Test helper: a scratch vault whose configuration names an active identity "me", with the
// service's folders and the temporary folder below the scratch folder, so the path guard judges
// the scratch home as it would a person's. The questions folder is made by the code under test.
// A stand-in service files the cards of a round's tools (POST /questions/card) as the service
// does.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "client/private_folder_test_support.h"
#include "mcp/tool_router.h"
#include "services/config_service.h"
#include "services/question_card_filing.h"
#include "testing/canned_http_server.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace tavrin::mcp::question_test_support {

namespace fs = std::filesystem;

// A tool's answer as one line to compare: "ok: <text>", "refused: <text>" (an error result) or
// "error <code>: <message>".
inline std::string tool_answer_text(const ToolOutcome& outcome) {
  if (const auto* error = std::get_if<ProtocolError>(&outcome))
    return "error " + std::to_string(error->code) + ": " + error->message;
  const auto& result = std::get<CallToolResult>(outcome);
  return (result.is_error.value_or(false) ? "refused: " : "ok: ") +
         result.content.at(0).at("text").get<std::string>();
}

class QuestionCardVault : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_);
    fs::create_directories(vault_);
    set_identity("me");
    auto config_file = services::app_config_file_path();
    ASSERT_TRUE(config_file);
    server_.config_path = *config_file;
    server_.registry_dir = registry_;
    server_.host.find_daemon_port = [port = card_service_.port()]() -> std::optional<std::uint16_t> {
      return port;
    };
  }
  void TearDown() override { services::invalidate_app_config_cache(); }

  void set_identity(std::optional<std::string> id) {
    services::invalidate_app_config_cache();
    ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) {
      c.tavrin_path = vault_.string();
      c.active_identity_id = id;
    }));
    services::invalidate_app_config_cache();
  }

  fs::path questions() const { return registry_ / "me" / "questions"; }

  static std::string protocol_message(const std::variant<fs::path, ProtocolError>& outcome) {
    const auto* error = std::get_if<ProtocolError>(&outcome);
    return error ? std::to_string(error->code) + " " + error->message : "(path)";
  }

  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_.path() / "data", scratch_.path() / "cfg")};
  // The person's stamp key and closed folders are the case's own.
  client::PrivateFolderScope private_folder_{scratch_.path() / "data", scratch_.path() / "home"};
  fs::path tmp_ = scratch_.path() / "tmp";
  // The system's temporary folder is a place the path guard allows; the scratch home is not in it.
  tavrin::testing::ScopedEnv tmpdir_{"TMPDIR", tmp_.string()};
  tavrin::testing::ScopedEnv attended_{"TV_UNATTENDED_SESSION", std::nullopt};
  fs::path home_ = scratch_.path() / "home";
  fs::path vault_ = scratch_.path() / "vault";
  fs::path registry_ = vault_ / "Registry";
  McpToolServer server_;
  tavrin::testing::CannedHttpServer card_service_ = tavrin::testing::CannedHttpServer::answering(
      [this](const tavrin::testing::CannedHttpServer::Asked& asked) {
        const auto body = nlohmann::json::parse(asked.body, nullptr, false);
        if (asked.target != "/questions/card" || !body.is_object())
          return tavrin::testing::CannedHttpServer::Reply{404, ""};
        auto filed = services::file_question_card(
            registry_, body.value("card", std::string()), body.value("text", std::string()),
            body.value("new", false) ? services::CardFiling::new_card : services::CardFiling::replace);
        const nlohmann::json reply =
            filed ? nlohmann::json{{"ok", true}, {"filed", *filed}}
                  : nlohmann::json{{"ok", false}, {"error", filed.error().outermost()}};
        return tavrin::testing::CannedHttpServer::Reply{200, reply.dump()};
      });
};

}  // namespace tavrin::mcp::question_test_support
