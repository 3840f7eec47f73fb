/*
 * Pins the exact command lines, argv lists, environments and settings JSON of the review turns.
 * One set of options, made by options_for, is run through each backend, and the display line is
 * compared as text while the argv is compared word by word. The prompt contains a single quote
 * throughout most of these cases, since that is where the quoted and the unquoted form differ.
 * Nothing is executed, so neither agent has to be installed.
 */
#include "services/other_editions/naf_review/review_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "testing/temp_dir.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

// The quoted prompt is the inside of a shell literal, without its outer quotes: the text it's is
// stored as it'\''s, and the line builder adds the quotes around it. Port 4242 is the Ollama port,
// so it shows up only in the two Ollama cases.
ClaudeLaunchSpec options_for(models::ClaudeBackend backend) {
  ClaudeLaunchSpec o;
  o.quoted_prompt = "it'\\''s";
  o.program = "/bin/claude";
  o.backend = backend;
  o.ollama_model = "qwen3";
  o.swiftlm_model = "mlx-q";
  o.permission_mode = "auto";
  o.extra_args = " --settings '/c/s.json'";
  o.ollama_port = 4242;
  return o;
}

TEST(ClaudeCommandLines, InteractiveAndOneShotFormPerBackend) {
  struct Case {
    models::ClaudeBackend backend;
    std::string ollama_program;
    std::string one_shot;
  };
  // The Ollama program differs between the cases on purpose of coverage: a value of blanks counts
  // as none and gives the bare word ollama, while a real path is put in double quotes.
  const std::vector<Case> cases = {
      {models::ClaudeBackend::anthropic, "",
       "/bin/claude --permission-mode auto --settings '/c/s.json' -p 'it'\\''s'"},
      {models::ClaudeBackend::ollama_local, "  ",
       "OLLAMA_HOST=127.0.0.1:4242 ollama launch claude --model qwen3 -- --permission-mode auto --settings "
       "'/c/s.json' -p 'it'\\''s'"},
      {models::ClaudeBackend::ollama_cloud, "/opt/q/ollama",
       "OLLAMA_HOST=127.0.0.1:4242 \"/opt/q/ollama\" launch claude --model qwen3 -- --permission-mode auto "
       "--settings '/c/s.json' -p 'it'\\''s'"},
      {models::ClaudeBackend::swiftlm_local, "",
       "ANTHROPIC_BASE_URL='http://127.0.0.1:5413' CLAUDE_LOCAL_MODEL='mlx-q' /bin/claude --permission-mode "
       "auto "
       "--settings '/c/s.json' -p 'it'\\''s'"},
  };
  for (const auto& c : cases) {
    auto o = options_for(c.backend);
    o.ollama_program = c.ollama_program;
    EXPECT_EQ(print_mode_command_line(o), c.one_shot);
    std::string interactive = c.one_shot;
    // The interactive line is the one-shot line without its flag, so it is derived here rather
    // than written out again. Three characters go, the flag and its space; searching from the end
    // finds the flag before the prompt.
    interactive.erase(interactive.rfind("-p "), 3);
    EXPECT_EQ(claude_round_command(o), interactive);
  }
}

// The settings path and the prompt are both 'x' here. Placing the flag before the first match
// would give --settings -p 'x' 'x' and take the path away from its option.
TEST(ClaudeCommandLines, OneShotFlagGoesBeforeTheLastOccurrenceOfThePrompt) {
  auto o = options_for(models::ClaudeBackend::anthropic);
  o.quoted_prompt = "x";
  o.extra_args = " --settings 'x'";
  EXPECT_EQ(print_mode_command_line(o), "/bin/claude --permission-mode auto --settings 'x' -p 'x'");
}

TEST(ClaudeReviewTurn, RunsTheSameProgramAsAnArgvWithItsEnvironment) {
  const SessionSettingsArgs settings{" --settings '/c/s.json'",
                                     {"--setting-sources", "project,local", "--settings", "/c/s.json"}};
  // What claude itself receives is the same for each backend. The prompt is the last word and
  // keeps its plain single quote.
  const std::vector<std::string> tail = {"--permission-mode",
                                         "auto",
                                         "--setting-sources",
                                         "project,local",
                                         "--settings",
                                         "/c/s.json",
                                         "-p",
                                         "it's"};
  auto with_tail = [&](std::vector<std::string> head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const auto anthropic = *claude_review_turn(options_for(models::ClaudeBackend::anthropic), "it's", settings);
  EXPECT_EQ(anthropic.argv, with_tail({"/bin/claude"}));
  EXPECT_TRUE(anthropic.env.empty());
  const auto ollama = *claude_review_turn(options_for(models::ClaudeBackend::ollama_local), "it's", settings);
  // The -- ends Ollama's own options, so what follows is handed on to claude.
  EXPECT_EQ(ollama.argv, with_tail({"ollama", "launch", "claude", "--model", "qwen3", "--"}));
  EXPECT_EQ(ollama.env,
            (std::vector<std::pair<std::string, std::string>>{{"OLLAMA_HOST", "127.0.0.1:4242"}}));
  const auto swift = *claude_review_turn(options_for(models::ClaudeBackend::swiftlm_local), "it's", settings);
  EXPECT_EQ(swift.argv, with_tail({"/bin/claude"}));
  // This address does not come from the options: their port, 4242, belongs to Ollama.
  EXPECT_EQ(swift.env,
            (std::vector<std::pair<std::string, std::string>>{{"ANTHROPIC_BASE_URL", "http://127.0.0.1:5413"},
                                                              {"CLAUDE_LOCAL_MODEL", "mlx-q"}}));
  EXPECT_EQ(swift.line, print_mode_command_line(options_for(models::ClaudeBackend::swiftlm_local)));
}

// The POSIX line closes input with </dev/null and the PowerShell line pipes $null in. Quoting
// differs too: it's becomes 'it'\''s' in the first and 'it''s' in the second. The argv has neither
// redirection nor quotes.
TEST(CodexCommandLine, ReadsNoInputInEitherShell) {
  EXPECT_EQ(codex_exec_command_line("/bin/codex", "it's", "read-only", false),
            "/bin/codex exec --skip-git-repo-check -s read-only 'it'\\''s' </dev/null");
  EXPECT_EQ(codex_exec_command_line("codex.exe", "it's", "read-only", true),
            "$null | codex.exe exec --skip-git-repo-check -s read-only -c 'windows.sandbox=''unelevated''' "
            "'it''s'");
  const auto turn = codex_review_turn("/bin/codex", "it's", false);
  EXPECT_EQ(turn.argv, (std::vector<std::string>{"/bin/codex", "exec", "--skip-git-repo-check", "-s",
                                                 "read-only", "it's"}));
  EXPECT_TRUE(turn.env.empty());
}

// The raw strings need the x delimiter because entries such as Bash(brimlo tool:*) are followed by
// a quote, and that pair of characters would end a plain raw string. A change to the deny list has
// to be repeated here in the same order.
TEST(ReviewSettings, DenyEveryWayOfActing) {
  EXPECT_EQ(
      review_settings_text(),
      R"x({"permissions":{"deny":["Edit","Write","NotebookEdit","mcp__brimlo","mcp__nestora",)x"
      R"x("Bash(brimlo tool:*)","Bash(nestora tool:*)","PowerShell(brimlod tool:*)","PowerShell(nestorad tool:*)",)x"
      R"x("Bash(brimlod tool:*)","Bash(nestorad tool:*)","Bash"]}})x");
}

TEST(ReviewSessionSettings, DenyListAndTheNeverReadHook) {
  const auto written = nlohmann::json::parse(review_session_settings_text());
  EXPECT_EQ(written["permissions"]["deny"].size(), review_deny_list().size());
  // Asserted rather than expected, since the next check indexes element 0.
  ASSERT_EQ(written["hooks"]["PreToolUse"].size(), 1u);
  EXPECT_TRUE(written["hooks"]["PreToolUse"][0]["hooks"][0]["command"].get<std::string>().ends_with(
      "' never-read-hook"));
}

}  // namespace
}  // namespace tavrin::services
