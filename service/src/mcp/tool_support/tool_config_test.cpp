#include "mcp/tool_support/tool_config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services/config_service.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::mcp {
namespace {

namespace fs = std::filesystem;

// The fields a configuration file must hold, and the vault.
std::string config_text(std::string_view vault, std::string_view extra = "") {
  return "{\"onboarding_complete\": true, \"onboarding_step\": 0, \"selected_assets\": [], "
         "\"photos_permission_granted\": false, \"full_disk_access_granted\": false, " +
         std::string(extra) + "\"tavrin_path\": \"" + std::string(vault) + "\"}";
}

std::string config_error(const std::variant<models::AppConfig, ProtocolError>& read) {
  const auto* error = std::get_if<ProtocolError>(&read);
  return error ? error->message : "(read)";
}

TEST(ToolConfigTest, ReadsTheFileItselfWithoutDefaults) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "config.json";
  EXPECT_TRUE(config_error(read_config_for_tool(file)).starts_with("Failed to read config: "));
  testing::write_file(file, "{\"tavrin_path\": \"/v\"} x");
  EXPECT_TRUE(config_error(read_config_for_tool(file)).starts_with("Failed to parse config: "));
  testing::write_file(file, "{\"tavrin_path\": \"\\u00e9\xff\"}");
  EXPECT_TRUE(config_error(read_config_for_tool(file)).starts_with("Failed to read config: "));
  fs::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_TRUE(config_error(read_config_for_tool(file)).starts_with("Failed to read config: "));
}

TEST(ToolConfigTest, VaultRootNeedsAPath) {
  testing::TempDir dir;
  McpToolServer server;
  server.config_path = dir.path() / "config.json";
  testing::write_file(server.config_path, config_text(""));
  auto empty = tool_vault_root(server);
  ASSERT_TRUE(std::holds_alternative<ProtocolError>(empty));
  EXPECT_EQ(std::get<ProtocolError>(empty).code, kInternalError);
  EXPECT_EQ(std::get<ProtocolError>(empty).message, "No data folder configured (tavrin_path is empty)");
  testing::write_file(server.config_path, config_text("/no/such/vault"));
  EXPECT_EQ(std::get<fs::path>(tool_vault_root(server)), fs::path("/no/such/vault"));
}

TEST(ToolConfigTest, WritesThroughATemporaryFileUnderTheSharedLock) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "config.json";
  testing::write_file(file, config_text("/v", "\"unknown_key\": 1, "));
  auto updated = update_config_for_tool(file, [](models::AppConfig& c) -> std::optional<ProtocolError> {
    c.tavrin_path = "/w";
    return std::nullopt;
  });
  ASSERT_TRUE(std::holds_alternative<models::AppConfig>(updated)) << config_error(updated);
  EXPECT_EQ(testing::read_file(file), models::app_config_to_json_text(std::get<models::AppConfig>(updated)));
  EXPECT_EQ(std::get<models::AppConfig>(read_config_for_tool(file)).tavrin_path, "/w");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A refused change writes nothing.
  auto refused = update_config_for_tool(file, [](models::AppConfig& c) -> std::optional<ProtocolError> {
    c.tavrin_path = "/x";
    return ProtocolError{kInvalidParams, "no", std::nullopt};
  });
  EXPECT_EQ(config_error(refused), "no");
  EXPECT_EQ(std::get<models::AppConfig>(read_config_for_tool(file)).tavrin_path, "/w");

  // While a writer holds the lock, another process's writer (any other open of the lock file)
  // waits for it.
  int other = ::open((dir.path() / "config.json.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(other, 0);
  {
    services::ConfigWriteGuard held(file);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  }
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);

  // A config.json kept as a link stays a link.
  const fs::path real = dir.path() / "dotfiles-config.json";
  fs::rename(file, real);
  fs::create_symlink(real, file);
  models::AppConfig config = std::get<models::AppConfig>(read_config_for_tool(file));
  config.tavrin_path = "/y";
  EXPECT_EQ(write_config_for_tool(file, config), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(std::get<models::AppConfig>(read_config_for_tool(real)).tavrin_path, "/y");
}

}  // namespace
}  // namespace tavrin::mcp
