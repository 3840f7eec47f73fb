#include "integrations/agents/agent_cli.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/log_capture.h"
#include "services/config_folder_test_fixture.h"
#include "testing/scoped_env.h"

namespace tavrin::integrations::agents {
namespace {

namespace fs = std::filesystem;

class AgentCliTest : public tavrin::testing::ConfigFolderTest {
 protected:
  AgentCliTest() : ConfigFolderTest("agent-cli") {}
  void SetUp() override {
    // The base class goes first, since bin_ is built from its root_.
    ConfigFolderTest::SetUp();
    bin_ = root_ / "bin";
    fs::create_directories(bin_);
    // PATH is replaced, not extended, so programs in the machine's own PATH folders do not answer.
    // The optional lets a test swap the value later.
    path_.emplace("PATH", bin_.string());
  }
  void stand_in(const char* name) {
    const fs::path file = bin_ / name;
    std::ofstream(file) << "#!/bin/sh\nexit 0\n";
    // A newly written file has no execute permission, so it is set for the script to count as a
    // program.
    fs::permissions(file, fs::perms::owner_all);
  }
  void configure(std::optional<models::AgentHarnessKind> harness) {
    services::invalidate_app_config_cache();
    const fs::path file = *services::app_config_file_path();
    // The case before may have left text that does not parse. Removing the file lets the update
    // start without it.
    fs::remove(file);
    if (harness) {
      ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) { c.agent_harness = *harness; }));
    } else {
      std::ofstream(file, std::ios::trunc) << "{ not json";
    }
    // Dropped again after the write, so the next load reads the file and not a cached value. This
    // matters most for the broken file, which was written without going through the config
    // service.
    services::invalidate_app_config_cache();
  }

  fs::path bin_;
  std::optional<tavrin::testing::ScopedEnv> path_;
};

// The commands of the install hints that GET /prerequisites offers.
constexpr std::string_view kClaudeHintStart =
    "Claude Code is not installed. Install it with `curl -fsSL https://claude.ai/install.sh | bash`, or see "
    "http";
// The text between these two parts holds a path that varies, so the test compares only the start
// and the end.
constexpr std::string_view kCodexHintStart = "Codex CLI is not installed. Install it with `'";
constexpr std::string_view kCodexHintEnd = "' install-engine codex`, then sign in with `codex login`.";

// Only a claude stand-in on PATH: the configured engine decides whether it is found, and an
// unreadable configuration counts as Claude Code.
TEST_F(AgentCliTest, TheConfiguredEngineChoosesTheProgramAndTheHint) {
  stand_in("claude");
  struct Case {
    std::optional<models::AgentHarnessKind> harness;  // none: a configuration that does not parse
    bool found;
    bool codex_hint;
  };
  // The Codex case expects nothing found although claude is on PATH: the lookup must not fall back
  // to the other engine.
  for (const Case& c : {Case{models::AgentHarnessKind::claude, true, false}, Case{std::nullopt, true, false},
                        Case{models::AgentHarnessKind::codex, false, true}}) {
    configure(c.harness);
    SCOPED_TRACE(c.harness ? std::string(codec::enum_word(*c.harness)) : "unreadable");
    EXPECT_EQ(configured_harness_driver(), c.harness.value_or(models::AgentHarnessKind::claude));
    const auto found = find_agent_cli_binary();
    EXPECT_EQ(found, c.found ? std::optional((bin_ / "claude").string()) : std::nullopt);
    if (c.codex_hint) {
      const std::string hint = agent_cli_missing_message();
      EXPECT_TRUE(hint.starts_with(kCodexHintStart) && hint.ends_with(kCodexHintEnd)) << hint;
    } else {
      EXPECT_TRUE(agent_cli_missing_message().starts_with(kClaudeHintStart)) << agent_cli_missing_message();
    }
  }
  // The configuration is still Codex from the last case, so adding the program is enough for it to
  // be found.
  stand_in("codex");
  EXPECT_EQ(find_agent_cli_binary(), (bin_ / "codex").string());
}

TEST_F(AgentCliTest, ClaudeLookupLogsItsOutcome) {
  log::LogCapture capture;
  // The miss is checked first, while the folder is still empty.
  EXPECT_EQ(find_claude_cli(), std::nullopt);
  EXPECT_TRUE(capture.contains(
      "Claude CLI not found - looked in the usual install directories, on PATH, and via the login shell"));
  stand_in("claude");
  EXPECT_EQ(find_claude_cli(), (bin_ / "claude").string());
  EXPECT_TRUE(capture.contains("✓ Claude CLI at " + (bin_ / "claude").string()));
}

// The program found for a session is kept while it stands; once it is removed (an update, a
// reinstall elsewhere) the next session looks again instead of spawning a path that is gone.
TEST_F(AgentCliTest, TheProgramFoundIsKeptOnlyWhileItStands) {
  // A path that does not exist, so the function cannot return it at once and has to search.
  const std::string configured = (root_ / "not-there" / "claude").string();
  stand_in("claude");
  const std::string first = (bin_ / "claude").string();
  EXPECT_EQ(locate_claude_cli_cached(configured), first);
  const fs::path other = root_ / "other";
  fs::create_directories(other);
  const fs::path second = other / "claude";
  std::ofstream(second) << "#!/bin/sh\nexit 0\n";
  fs::permissions(second, fs::perms::owner_all);
  path_.reset();
  // Both folders are on PATH, so once the first program is removed a new search can reach the
  // second.
  path_.emplace("PATH", bin_.string() + ":" + other.string());
  EXPECT_EQ(locate_claude_cli_cached(configured), first) << "a program that stands is not looked for again";
  fs::remove(first);
  EXPECT_EQ(locate_claude_cli_cached(configured), second.string());
  // With both gone the search fails, which also empties the function's static: no path from this
  // temporary folder stays behind for a later caller.
  fs::remove(second);
  EXPECT_EQ(locate_claude_cli_cached(configured), configured) << "none found: the configured path, unchanged";
}

TEST(NormalizePeriodArg, KeepsTrimmedPeriodSlugsOnly) {
  struct Case {
    std::optional<std::string_view> in;
    std::optional<std::string> out;
  };
  // The no-break space and the ideographic space are trimmed like ASCII ones. "2024-13x" is
  // refused because of what follows the year, even though it starts like a period.
  const Case cases[] = {
      {std::nullopt, std::nullopt},           {" 2024-Q3 ", "2024-Q3"},
      {"\u00a0\t2024-05\u3000\n", "2024-05"}, {"2024", "2024"},
      {"last month", std::nullopt},           {"", std::nullopt},
      {"2024-Q3 extra", std::nullopt},        {"2024-13x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_period_arg(c.in), c.out) << c.in.value_or("(none)");
}

}  // namespace
}  // namespace tavrin::integrations::agents
