/*
 * Checks the page's facts from the pure helpers up to the registered command. The helpers are
 * compared with literal text, the reply is built against a scratch vault whose configuration and
 * index change as the test proceeds, and the command is run by name with environment variables
 * choosing the vault and the service.
 */
#include "desktop/sessions/sessions_page.h"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/command_test_support.h"
#include "desktop/test_support.h"
#include "vault/test_index.h"

namespace tavrin::desktop::sessions {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(SessionsPage, TheMcpSnippetStartsThisVaultsServerWithSortedKeys) {
  // The whole text is compared, so a change of indentation, key order or the ".quobel" folder
  // fails here.
  EXPECT_EQ(mcp_snippet("/opt/quobel/quobeld", "/home/me/Quobel"),
            "{\n"
            "  \"mcpServers\": {\n"
            "    \"quobel\": {\n"
            "      \"args\": [\n"
            "        \"mcp-server\"\n"
            "      ],\n"
            "      \"command\": \"/opt/quobel/quobeld\",\n"
            "      \"env\": {\n"
            "        \"TV_CONFIG_DIR\": \"/home/me/Quobel/.quobel\"\n"
            "      }\n"
            "    }\n"
            "  }\n"
            "}");
  // A quote or backslash in a folder stays inside its JSON string.
  const json odd = json::parse(mcp_snippet("/opt/a\"b\\quobeld", "/v"));
  // Parsing the snippet back gives the original path only if both the quote and the backslash were
  // escaped.
  EXPECT_EQ(odd["mcpServers"]["quobel"]["command"], "/opt/a\"b\\quobeld");
}

TEST(SessionsPage, PluginLinesNameTheEditionsOwnPlugin) {
  EXPECT_EQ(agent_plugin_lines(decisions::Edition::quobel),
            (std::array<std::string, 2>{"/plugin marketplace add Ardwyn/plugins",
                                        "/plugin install quobel@Ardwyn"}));
  EXPECT_EQ(agent_plugin_lines(decisions::Edition::sorvel), std::nullopt);
}

TEST(SessionsPage, FactsFromTheConfigurationAndTheIndex) {
  vault::testing::ScratchVault s;
  // This path is only written into the snippet, so no file has to exist there.
  const fs::path service = "/opt/quobel/quobeld";

  // No configuration, no index, no service executable: nulls and the defaults.
  json bare = sessions_page(s.vault(), fail(std::string("quobeld is not installed")));
  EXPECT_EQ(bare["vault"], s.vault().string());
  EXPECT_EQ(bare["mcp_path"], s.vault().string());
  EXPECT_TRUE(bare["mcp"].is_null());
  EXPECT_TRUE(bare["backend"].is_null());
  EXPECT_EQ(bare["agent_harness"], "claude");
  EXPECT_TRUE(bare["last_close"].is_null());
  // The reply uses the edition the program is built for, so this expectation holds where
  // kThisEdition is quobel.
  EXPECT_EQ(bare["plugin"],
            json::array({"/plugin marketplace add Ardwyn/plugins", "/plugin install quobel@Ardwyn"}));

  struct Case {
    const char* config;
    json backend;
    const char* harness;
  };
  // In order: both values taken; a number and a wrongly cased name refused; surrounding spaces
  // kept and a missing engine defaulted; an array instead of an object; text that does not parse.
  const Case cases[] = {
      {R"({"claude_backend":"ollama_local","agent_harness":"codex"})", "ollama_local", "codex"},
      {R"({"claude_backend":7,"agent_harness":"Codex"})", nullptr, "claude"},
      {R"({"claude_backend":" anthropic "})", " anthropic ", "claude"},
      {R"(["claude_backend"])", nullptr, "claude"},
      {"{not json", nullptr, "claude"},
  };
  // Each pass overwrites the same file, so a reply that remembered an earlier configuration would
  // fail.
  for (const Case& c : cases) {
    s.write(".quobel/config.json", c.config);
    const json page = sessions_page(s.vault(), service);
    EXPECT_EQ(page["backend"], c.backend) << c.config;
    EXPECT_EQ(page["agent_harness"], c.harness) << c.config;
    // The snippet depends on the two paths alone and must survive even a broken configuration.
    EXPECT_EQ(page["mcp"], mcp_snippet(service, s.vault())) << c.config;
  }

  // Only the 2026-03 and 2026-02 rows carry both a real period and the exact status "done". April
  // is open, and September's "Done" differs in case, so it must not win although it is the
  // greatest. The larger of the two, 2026-03, comes from a different book than 2026-02, which
  // shows that books are compared together.
  s.make_index(
      "INSERT INTO period_close_runs (books, period, status, updated_at) VALUES"
      " ('household', '2026-03', 'done', NULL),"
      " ('household', '2026-04', 'open', NULL),"
      " ('household', '2026-09', 'Done', NULL),"
      " ('household', '  ', 'done', NULL),"
      " ('shop', '2026-02', 'done', NULL);");
  EXPECT_EQ(sessions_page(s.vault(), service)["last_close"], "2026-03");
}

TEST(SessionsPage, TheCommandFindsTheServiceBesideItsSetting) {
  vault::testing::ScratchVault s;
  const fs::path service = s.vault().parent_path() / "bin" / "quobeld";
  fs::create_directories(service.parent_path());
  std::ofstream(service) << "#!/bin/sh\n";
  testing::ScopedEnv vault_env("QUOBEL_VAULT", s.vault().string());
  {
    // The inner block limits this setting to the first call, so the second call below starts with
    // its own.
    testing::ScopedEnv daemon_env("KOVRIX_DAEMON", service.string());
    const auto answer = testing::call_app_command("sessions_page", "{}");
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(json::parse(answer.text)["mcp"], mcp_snippet(service, s.vault()));
  }
  // A path with no file behind it must give a null snippet while the command still succeeds and
  // names the vault.
  testing::ScopedEnv daemon_env("KOVRIX_DAEMON", (s.vault() / "nothing-here").string());
  const auto answer = testing::call_app_command("sessions_page", "{}");
  ASSERT_TRUE(answer.ok) << answer.text;
  const json page = json::parse(answer.text);
  EXPECT_TRUE(page["mcp"].is_null());
  EXPECT_EQ(page["vault"], s.vault().string());
}

}  // namespace
}  // namespace tavrin::desktop::sessions
