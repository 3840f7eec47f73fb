/*
 * Pins the exact text of Codex launches, from single TOML strings up to whole command lines. Most
 * tests build a CodexCommand from the override functions and compare the PowerShell line, the
 * argument words or both, so a change in quoting or order shows up at once. The expected strings
 * carry up to three layers of quoting: C++ escapes, doubled PowerShell quotes and the TOML quotes
 * inside. The last test also captures the log, as a refused server name must leave a warning.
 */
#include "integrations/agents/codex_command.h"

#include <gtest/gtest.h>

#include "base/log_capture.h"

namespace tavrin::integrations::agents {
namespace {

TEST(CodexCommandText, TomlStrings) {
  struct Case {
    std::string_view text;
    bool literal;
    std::string_view want;
  } cases[] = {
      {"C:\\A", true, "'C:\\A'"},
      {"it's", true, "\"it's\""},
      {"two\nlines", true, "\"two\\nlines\""},
      {"a\\b\"c\td", false, "\"a\\\\b\\\"c\\td\""},
      {"plain", false, "\"plain\""},
      {"", true, "''"},
  };
  // The flag only states a preference: it's and the two-line text ask for a literal and still come
  // out in double quotes.
  for (const Case& c : cases) EXPECT_EQ(toml_string(c.text, c.literal), c.want) << c.text;
  EXPECT_EQ(toml_string_array({}), "[]");
  // Each item picks its own quoting, so one array can mix both kinds.
  EXPECT_EQ(toml_string_array({"C:\\A", "it's"}), "['C:\\A',\"it's\"]");
}

TEST(CodexCommandText, TheRoundLineOfAPlainLaunch) {
  const CodexCommand command{"C:\\npm\\codex.exe", codex_base_overrides({"C:\\A", "C:\\B"}), "Go"};
  // The TOML quotes around CLAUDE.md are doubled because the whole override stands in PowerShell
  // single quotes. The argument words further down have them once.
  EXPECT_EQ(codex_powershell_line(command, std::nullopt, false),
            "$env:PSExecutionPolicyPreference = 'Bypass'; C:\\npm\\codex.exe -s workspace-write -a never -c "
            "'project_doc_fallback_filenames=[''CLAUDE.md'']' -c 'windows.sandbox=''unelevated''' -c "
            "'sandbox_workspace_write.network_access=true' -c "
            "'sandbox_workspace_write.writable_roots=[''C:\\A'',''C:\\B'']' 'Go'");
  // What runs: the same settings as words, unquoted.
  EXPECT_EQ(codex_command_argv(command),
            (std::vector<std::string>{"C:\\npm\\codex.exe", "-s", "workspace-write", "-a", "never", "-c",
                                      "project_doc_fallback_filenames=['CLAUDE.md']", "-c",
                                      "windows.sandbox='unelevated'", "-c",
                                      "sandbox_workspace_write.network_access=true", "-c",
                                      "sandbox_workspace_write.writable_roots=['C:\\A','C:\\B']", "Go"}));
}

TEST(CodexCommandText, MarkersPromptsAndAnInteractiveLine) {
  const CodexCommand quoted{"codex", {}, "it's"};
  // The sentinel and the prompt both hold a quote, doubled in each. The order of the three
  // assignments is part of the expected text.
  EXPECT_EQ(codex_powershell_line(quoted, "C:\\it's\\x.done", true),
            "$env:TV_UNATTENDED_SESSION = '1'; $env:PSExecutionPolicyPreference = 'Bypass'; "
            "$env:TV_COMPLETION_SENTINEL = 'C:\\it''s\\x.done'; codex -s workspace-write -a never 'it''s'");
  // The trailing backslash is doubled: a native program could otherwise take it as escaping the
  // quote that closes its argument.
  EXPECT_TRUE(codex_powershell_line({"codex", {}, "dir\\"}, std::nullopt, false).ends_with(" 'dir\\\\'"));

  // A person's session: no prompt word, no marker but the execution policy, no sentinel folder.
  const CodexCommand interactive{"codex", codex_base_overrides({"/home/a/.browser-automation"}), ""};
  const std::string line = codex_powershell_line(interactive, std::nullopt, false);
  EXPECT_TRUE(line.starts_with("$env:PSExecutionPolicyPreference = 'Bypass'; codex -s ")) << line;
  // The search starts at 1 to step past the assignment at the very start, so npos means there is
  // no second one.
  EXPECT_EQ(line.find("$env:", 1), std::string::npos);
  EXPECT_TRUE(
      line.ends_with(" -c 'sandbox_workspace_write.writable_roots=[''/home/a/.browser-automation'']'"));
  // With an empty prompt the last word is the last override, not an empty string.
  EXPECT_EQ(codex_command_argv(interactive).back(),
            "sandbox_workspace_write.writable_roots=['/home/a/.browser-automation']");
  EXPECT_TRUE(codex_round_env(std::nullopt, false).empty());
}

TEST(CodexCommandText, McpServerOverrides) {
  const TextMap round = codex_round_env("C:\\T\\x.done", true);
  // This server has no variables of its own, so its env override holds the round's two entries
  // alone.
  const auto files = mcp_server_overrides({"files", "node", {"s.js"}, {}}, round);
  ASSERT_TRUE(files);
  EXPECT_EQ(
      codex_powershell_line({"codex", *files, ""}, std::nullopt, false),
      "$env:PSExecutionPolicyPreference = 'Bypass'; codex -s workspace-write -a never"
      " -c 'mcp_servers.files.command=''node''' -c 'mcp_servers.files.args=[''s.js'']'"
      " -c 'mcp_servers.files.env={TV_COMPLETION_SENTINEL=''C:\\T\\x.done'',TV_UNATTENDED_SESSION=''1''}'"
      " -c 'mcp_servers.files.default_tools_approval_mode=''approve'''");

  // Keys that cannot stand bare are left out; the round's own entries win over the server's.
  const auto env = mcp_server_overrides(
      {"k", "o'neil", {}, {{"A b", "x"}, {"K", "v"}, {"TV_UNATTENDED_SESSION", "0"}, {"Q", "it's"}}}, round);
  ASSERT_TRUE(env);
  // "A b" is gone for its space, the server's "0" gave way to the round's "1", and Q is in double
  // quotes for the apostrophe in its value.
  EXPECT_EQ(*env, (std::vector<std::string>{"mcp_servers.k.command=\"o'neil\"", "mcp_servers.k.args=[]",
                                            "mcp_servers.k.env={K='v',Q=\"it's\",TV_COMPLETION_SENTINEL='C:"
                                            "\\T\\x.done',TV_UNATTENDED_SESSION='1'}",
                                            "mcp_servers.k.default_tools_approval_mode='approve'"}));
  // Nothing to set, no env override.
  EXPECT_EQ(mcp_server_overrides({"bare", "x", {}, {}}, {})->size(), 3u);

  // Set up before the calls, so that the warnings they log are captured.
  log::LogCapture capture;
  EXPECT_EQ(mcp_server_overrides({"my server", "node", {}, {}}, round), std::nullopt);
  // An empty name is refused as well; it would leave a key path with nothing between two dots.
  EXPECT_EQ(mcp_server_overrides({"", "node", {}, {}}, round), std::nullopt);
  EXPECT_TRUE(
      capture.contains("codex: MCP server \"my server\" has a name -c cannot address \u2014 skipped"));
}

}  // namespace
}  // namespace tavrin::integrations::agents
