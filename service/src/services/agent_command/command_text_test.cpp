#include "services/agent_command/command_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin::services {
namespace {

TEST(ShellSingleQuote, QuotesForPosixAndPowerShell) {
  struct Case {
    std::string text;
    bool powershell;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"it's", false, "it'\\''s"},
      {"it's", true, "it''s"},
      {"it\u2019s \u2018a\u2019 \u201a\u201b", true,
       "it\u2019\u2019s \u2018\u2018a\u2019\u2019 \u201a\u201a\u201b\u201b"},
      {"it\u2019s", false, "it\u2019s"},
      {"ends in \\", true, "ends in \\\\"},
      {"a\\\"b", true, "a\\\\\\\"b"},
      {"say \"hi\"", true, "say \\\"hi\\\""},
      {"a\\b", true, "a\\b"},
      {"say \"hi\" \\", false, "say \"hi\" \\"},
      {"", true, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell_single_quote(c.text, c.powershell), c.expected) << c.text << " " << c.powershell;
}

TEST(DreamerPermissionMode, BlankMeansAutoAndOtherValuesStandAsWritten) {
  struct Case {
    std::optional<std::string> configured;
    std::string expected;
  };
  const std::vector<Case> cases = {{std::nullopt, "auto"},
                                   {"", "auto"},
                                   {"   ", "auto"},
                                   {" plan", " plan"},
                                   {"bypassPermissions", "bypassPermissions"}};
  for (const auto& c : cases) {
    models::AppConfig config;
    config.dreamer_permission_mode = c.configured;
    EXPECT_EQ(dreamer_permission_mode_or_auto(config), c.expected) << c.configured.value_or("<none>");
  }
}

TEST(WindowsArgumentEscape, BackslashesCountOnlyBeforeAQuote) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"a\\b", "a\\b"}, {"\"", "\\\""}, {"\\\"", "\\\\\\\""}, {"end\\", "end\\\\"}, {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(windows_argument_escape(c.in), c.out) << c.in;
}

TEST(LaunchText, SettingsFlagAndPathLists) {
  EXPECT_EQ(settings_flag_text("", true), "");
  EXPECT_EQ(settings_flag_text("C:\\Users\\it's\\s.json", true), " --settings 'C:\\Users\\it''s\\s.json'");
  EXPECT_EQ(settings_flag_text("/c/it's.json", false), " --settings '/c/it'\\''s.json'");

  EXPECT_EQ(prepend_path_entry("", "/x", false), "/x");
  EXPECT_EQ(prepend_path_entry("/a:/b", "/x", false), "/x:/a:/b");
  EXPECT_EQ(prepend_path_entry("C:\\a", "C:\\x", true), "C:\\x;C:\\a");
  EXPECT_EQ(prepend_path_entry("/a", "", false), "/a");

  EXPECT_EQ(session_path_value(std::nullopt, std::nullopt, std::nullopt, true), "");
  EXPECT_EQ(session_path_value(std::nullopt, std::nullopt, std::nullopt, false),
            "/opt/homebrew/bin:/usr/local/bin");
  EXPECT_EQ(session_path_value("/node/bin", "", "/git/bin", false),
            "/node/bin:/git/bin:/opt/homebrew/bin:/usr/local/bin");
  EXPECT_EQ(session_path_value("C:\\node", std::nullopt, "C:\\git", true), "C:\\node;C:\\git");

  EXPECT_EQ(path_prefixed_command("", "claude"), "claude");
  EXPECT_EQ(path_prefixed_command("C:\\node;C:\\git", "claude"),
            "$env:PATH = \"C:\\node;C:\\git;$env:PATH\"; claude");
}

ClaudeLaunchSpec launch_spec(models::ClaudeBackend backend, std::string extra_args = " --settings 's.json'") {
  ClaudeLaunchSpec spec;
  spec.quoted_prompt = "it''s";
  spec.program = "C:\\bin\\claude.exe";
  spec.ollama_model = "qwen3:8b";
  spec.swiftlm_model = "mlx-q";
  spec.permission_mode = "auto";
  spec.extra_args = std::move(extra_args);
  spec.ollama_port = 21434;
  spec.backend = backend;
  return spec;
}

TEST(ClaudeLaunchText, RoundAndInteractiveFormsPerBackend) {
  using models::ClaudeBackend;
  struct Case {
    ClaudeBackend backend;
    std::string ollama_program;
    std::string extra_args;
    std::string round;
    std::string interactive;
  } cases[] = {
      {ClaudeBackend::anthropic, "", " --settings 's.json'",
       "C:\\bin\\claude.exe --permission-mode auto --settings 's.json' 'it''s'",
       "C:\\bin\\claude.exe --settings 's.json'"},
      {ClaudeBackend::ollama_local, "  ", "",
       "OLLAMA_HOST=127.0.0.1:21434 ollama launch claude --model qwen3:8b -- --permission-mode auto 'it''s'",
       "OLLAMA_HOST=127.0.0.1:21434 ollama launch claude --model qwen3:8b"},
      {ClaudeBackend::ollama_cloud, "C:\\Program Files\\Quobel\\ollama.exe", " --settings 's.json'",
       "OLLAMA_HOST=127.0.0.1:21434 \"C:\\Program Files\\Quobel\\ollama.exe\" launch claude --model qwen3:8b "
       "-- "
       "--permission-mode auto --settings 's.json' 'it''s'",
       "OLLAMA_HOST=127.0.0.1:21434 \"C:\\Program Files\\Quobel\\ollama.exe\" launch claude --model qwen3:8b "
       "-- "
       "--settings 's.json'"},
      {ClaudeBackend::swiftlm_local, "", session_id_argument("abc"),
       "ANTHROPIC_BASE_URL='http://127.0.0.1:5413' CLAUDE_LOCAL_MODEL='mlx-q' C:\\bin\\claude.exe "
       "--permission-mode auto "
       "--session-id abc 'it''s'",
       "ANTHROPIC_BASE_URL='http://127.0.0.1:5413' CLAUDE_LOCAL_MODEL='mlx-q' C:\\bin\\claude.exe "
       "--session-id abc"},
  };
  for (const Case& c : cases) {
    ClaudeLaunchSpec spec = launch_spec(c.backend, c.extra_args);
    spec.ollama_program = c.ollama_program;
    EXPECT_EQ(claude_round_command(spec), c.round);
    EXPECT_EQ(claude_interactive_command(spec), c.interactive);
  }
}

}  // namespace
}  // namespace tavrin::services
