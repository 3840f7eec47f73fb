#include "services/agent_command/session_launch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/log_capture.h"
#include "testing/temp_dir.h"

using ::testing::HasSubstr;

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

TEST(SessionLaunch, ModelNamesAndPermissionModesAreSingleWords) {
  for (const std::string& good :
       std::vector<std::string>{"qwen3:8b", "library/llama3.1@sha256+x", std::string(128, 'a')})
    EXPECT_TRUE(is_valid_model_name(good)) << good;
  for (const std::string& bad :
       std::vector<std::string>{"", std::string(129, 'a'), "qwen 3", "x;rm", "$(id)", "m\n", "é"})
    EXPECT_FALSE(is_valid_model_name(bad)) << bad;

  ClaudeLaunchSpec spec;
  spec.program = "/usr/bin/claude";
  spec.backend = models::ClaudeBackend::ollama_local;
  spec.ollama_model = "qwen3 --dangerously-skip-permissions";
  auto refused = claude_round_launch(spec, "go", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "the configured model name `qwen3 --dangerously-skip-permissions` is not a valid model name");

  log::LogCapture capture;
  EXPECT_EQ(checked_permission_mode("plan"), "plan");
  EXPECT_EQ(checked_permission_mode("auto; rm -rf ~"), "auto");
  EXPECT_EQ(checked_permission_mode(""), "auto");
  EXPECT_TRUE(
      capture.contains("the configured permission mode is not a word of letters; the round runs with auto"));
}

TEST(SessionLaunch, WordsPerBackend) {
  ClaudeLaunchSpec spec;
  spec.program = "/usr/bin/claude";
  spec.ollama_model = "qwen3:8b";
  spec.swiftlm_model = "mlx-q";
  spec.permission_mode = "acceptEdits";
  spec.ollama_port = 4242;
  const std::vector<std::string> tail = {"--permission-mode", "acceptEdits", "--settings", "/c/s.json",
                                         "it's"};
  auto words = [&](models::ClaudeBackend backend, std::string ollama_program = "") {
    spec.backend = backend;
    spec.ollama_program = std::move(ollama_program);
    return *claude_round_launch(spec, "it's", {"--settings", "/c/s.json"});
  };
  auto with_tail = [&](std::vector<std::string> head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  EXPECT_EQ(words(models::ClaudeBackend::anthropic),
            (SessionLaunch{{}, {}, {}, with_tail({"/usr/bin/claude"})}));
  EXPECT_EQ(
      words(models::ClaudeBackend::ollama_cloud, "/opt/my ollama/ollama"),
      (SessionLaunch{{},
                     {},
                     {{"OLLAMA_HOST", "127.0.0.1:4242"}},
                     with_tail({"/opt/my ollama/ollama", "launch", "claude", "--model", "qwen3:8b", "--"})}));
  EXPECT_EQ(words(models::ClaudeBackend::ollama_local, " ").argv.front(), "ollama");
  EXPECT_EQ(words(models::ClaudeBackend::swiftlm_local).backend_env,
            (EnvPairs{{"ANTHROPIC_BASE_URL", "http://127.0.0.1:5413"}, {"CLAUDE_LOCAL_MODEL", "mlx-q"}}));
}

TEST(SessionLaunch, InteractiveAndCodexWords) {
  ClaudeLaunchSpec spec;
  spec.program = "/usr/bin/claude";
  spec.ollama_model = "qwen3:8b";
  spec.backend = models::ClaudeBackend::ollama_local;
  EXPECT_EQ(claude_interactive_launch(spec, {})->argv,
            (std::vector<std::string>{"ollama", "launch", "claude", "--model", "qwen3:8b"}));
  EXPECT_EQ(claude_interactive_launch(spec, {"--settings", "/s.json"})->argv,
            (std::vector<std::string>{"ollama", "launch", "claude", "--model", "qwen3:8b", "--", "--settings",
                                      "/s.json"}));
  spec.backend = models::ClaudeBackend::anthropic;
  EXPECT_EQ(claude_interactive_launch(spec, {"--settings", "/s.json"})->argv,
            (std::vector<std::string>{"/usr/bin/claude", "--settings", "/s.json"}));
  spec.backend = models::ClaudeBackend::swiftlm_local;
  spec.swiftlm_model = "bad model";
  EXPECT_FALSE(claude_interactive_launch(spec, {}));

  const SessionLaunch codex = codex_exec_launch("/bin/codex", "it's", "read-only");
  EXPECT_EQ(codex.argv, (std::vector<std::string>{"/bin/codex", "exec", "--skip-git-repo-check", "-s",
                                                  "read-only", "it's"}));
  EXPECT_TRUE(codex.no_input);
  EXPECT_EQ(
      *posix_launch_script(codex),
      "#!/bin/sh\nexec '/bin/codex' 'exec' '--skip-git-repo-check' '-s' 'read-only' 'it'\\''s' </dev/null\n");
}

TEST(SessionLaunch, PowerShellLine) {
  struct Case {
    SessionLaunch launch;
    std::string line;
  } cases[] = {
      {codex_exec_launch("C:\\tools\\codex.exe", "it's", "read-only"),
       "$null | & 'C:\\tools\\codex.exe' exec --skip-git-repo-check -s read-only 'it''s'"},
      {SessionLaunch{
           {{"TV_UNATTENDED_SESSION", "1"}, {"TV_COMPLETION_SENTINEL", "C:\\T\\it's.done"}},
           {"C:\\Quobel", "C:\\node"},
           {{"OLLAMA_HOST", "127.0.0.1:21434"}},
           {"C:\\Program Files\\ollama.exe", "launch", "--model", "qwen3:8b", "--", "say \"hi\"\\", "$(x)"}},
       "$env:PATH = \"C:\\Quobel;C:\\node;$env:PATH\"; $env:TV_UNATTENDED_SESSION = '1'; "
       "$env:TV_COMPLETION_SENTINEL = 'C:\\T\\it''s.done'; $env:OLLAMA_HOST = '127.0.0.1:21434'; "
       "& 'C:\\Program Files\\ollama.exe' launch --model qwen3:8b -- 'say \\\"hi\\\"\\\\' '$(x)'"},
      {SessionLaunch{{}, {}, {}, {"claude", "\u2018q\u2019"}}, "& 'claude' '\u2018\u2018q\u2019\u2019'"},
  };
  for (const Case& c : cases) EXPECT_EQ(powershell_launch_line(c.launch), c.line);
}

// The script, run by sh, hands the program exactly the words and values it was given, whatever
// they hold.
TEST(SessionLaunch, PosixScriptDeliversHostileValuesUnchanged) {
  const ::tavrin::testing::TempDir dir;
  const fs::path recorder = dir.path() / "recorder.py";
  const fs::path record = dir.path() / "record.json";
  std::ofstream(recorder) << "import json, os, sys\n"
                             "names = ['QB_ONE', 'QB_TWO', 'OLLAMA_HOST']\n"
                             "out = {'argv': sys.argv[1:], 'env': {n: os.environ.get(n) for n in names},\n"
                             "       'path': os.environ['PATH']}\n"
                             "open(os.environ['QB_RECORD'], 'w').write(json.dumps(out))\n";
  const std::vector<std::string> hostile = {
      "it's", "$(touch pwned)", "`touch pwned2`", "line\nfeed", "a; touch pwned3", "-rf", "\"double\" \\back",
      "",     "$PATH",          "ünï 東京",       "'",          "a'\"'\"'b"};
  SessionLaunch launch;
  launch.env = {
      {"QB_RECORD", record.string()}, {"QB_ONE", hostile[1]}, {"QB_TWO", hostile[11] + "\n$(touch pwned4)"}};
  launch.path_prefix = {(dir.path() / "we ird$(x)").string(), "/opt/tools"};
  launch.backend_env = {{"OLLAMA_HOST", "127.0.0.1:4242; touch pwned5"}};
  launch.argv = {"/usr/bin/python3", recorder.string()};
  launch.argv.insert(launch.argv.end(), hostile.begin(), hostile.end());

  auto script = posix_launch_script(launch);
  ASSERT_TRUE(script);
  EXPECT_TRUE(script->starts_with("#!/bin/sh\nexport QB_RECORD='"));
  EXPECT_THAT(*script, HasSubstr("\nexec '/usr/bin/python3' '"));
  const fs::path file = dir.path() / "launch.sh";
  std::ofstream(file) << *script;
  const std::string command = "cd '" + dir.path().string() + "' && sh launch.sh";
  ASSERT_EQ(std::system(command.c_str()), 0) << *script;

  std::ifstream in(record);
  std::stringstream text;
  text << in.rdbuf();
  const auto got = nlohmann::json::parse(text.str());
  EXPECT_EQ(got["argv"].get<std::vector<std::string>>(), hostile);
  EXPECT_EQ(got["env"]["QB_ONE"], hostile[1]);
  EXPECT_EQ(got["env"]["QB_TWO"], hostile[11] + "\n$(touch pwned4)");
  EXPECT_EQ(got["env"]["OLLAMA_HOST"], "127.0.0.1:4242; touch pwned5");
  EXPECT_TRUE(
      got["path"].get<std::string>().starts_with((dir.path() / "we ird$(x)").string() + ":/opt/tools:"));
  for (const char* name : {"pwned", "pwned2", "pwned3", "pwned4", "pwned5"})
    EXPECT_FALSE(fs::exists(dir.path() / name)) << name;

  SessionLaunch bad_name;
  bad_name.env = {{"A=B; touch x", "v"}};
  bad_name.argv = {"/bin/true"};
  EXPECT_FALSE(posix_launch_script(bad_name));
}

// What runs first decides which of the two commands follows; neither sees its output or input.
TEST(SessionLaunch, PosixScriptRunsTheFirstProgramThenOneOfTwoCommands) {
  const ::tavrin::testing::TempDir dir;
  struct Case {
    std::vector<std::string> first;
    std::string ran;
  } cases[] = {
      {{}, "plain"},
      {{"/bin/sh", "-c", "echo started; read x; exit 0"}, "after"},
      {{"/bin/sh", "-c", "echo no display >&2; exit 3"}, "plain"},
      {{(dir.path() / "missing").string()}, "plain"},
  };
  for (const Case& c : cases) {
    SessionLaunch launch;
    launch.first = c.first;
    launch.argv = {"/bin/sh", "-c", "echo plain >ran", "it's"};
    launch.argv_when_first_succeeds = {"/bin/sh", "-c", "echo after >ran"};
    auto script = posix_launch_script(launch);
    ASSERT_TRUE(script);
    std::ofstream(dir.path() / "launch.sh") << *script;
    fs::remove(dir.path() / "ran");
    const std::string command = "cd '" + dir.path().string() + "' && sh launch.sh >out 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << *script;
    std::ifstream ran(dir.path() / "ran");
    std::string word;
    ran >> word;
    EXPECT_EQ(word, c.ran) << *script;
    std::ifstream out(dir.path() / "out");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(out), {}), "") << *script;
  }
}

}  // namespace
}  // namespace tavrin::services
