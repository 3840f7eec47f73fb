#include "daemon/engine_check/engine_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "daemon/state.h"
#include "services/config_folder_test_fixture.h"
#include "services/config_service.h"
#include "testing/files.h"
#include "testing/pid_namespace.h"
#include "testing/scoped_env.h"
#include "testing/stand_in.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"

namespace tavrin::daemon::engine_check {
namespace {

namespace fs = std::filesystem;
using models::AgentHarnessKind;
using models::ClaudeBackend;
using Args = std::map<std::string, std::string>;

// Each row is one finished turn, and the rows together pin the order of the rules: success first,
// then the usage limit, then sign-out, then no answer.
TEST(EngineCheckClassify, OutputOfAFinishedTurn) {
  struct Case {
    const char* name;
    AgentHarnessKind engine;
    std::optional<int> exit_code;
    std::string out, err;
    std::string key;
    // Left out in most rows, which then demand that the record has no args at all; only a limit
    // with a known reset time carries one.
    std::optional<Args> args = std::nullopt;
  } cases[] = {
      {"digit anywhere", AgentHarnessKind::claude, 0, "\n The answer: 4.\n", "", "verify_engine_ok"},
      {"spelled out", AgentHarnessKind::claude, 0, "four", "", "verify_engine_no_answer"},
      {"digit but exit 1", AgentHarnessKind::claude, 1, "4", "", "verify_engine_no_answer"},
      {"killed by a signal", AgentHarnessKind::codex, std::nullopt, "4", "", "verify_engine_no_answer"},
      {"limit with a reset time", AgentHarnessKind::claude, 1, "",
       "Working…\nYou've hit your limit · resets 3pm (Europe/Berlin)\n", "verify_engine_usage_limit",
       Args{{"reset", "3pm (Europe/Berlin)"}}},
      {"limit without a time", AgentHarnessKind::claude, 1, "You've hit your limit · resets soon", "",
       "verify_engine_usage_limit_no_time"},
      {"codex limit", AgentHarnessKind::codex, 1, "",
       "ERROR: You've hit your usage limit. Try again at 3:05 PM.", "verify_engine_usage_limit",
       Args{{"reset", "3:05 PM"}}},
      {"claude signed out", AgentHarnessKind::claude, 1, "Invalid API key · Please run /login", "",
       "verify_engine_signed_out"},
      {"codex refused at the API host", AgentHarnessKind::codex, 1, "",
       "unexpected status 401 Unauthorized: url https://api.openai.com/v1/responses",
       "codex_verify_engine_signed_out"},
      {"401 elsewhere", AgentHarnessKind::codex, 1, "", "401 Unauthorized from a proxy",
       "verify_engine_no_answer"},
      // Claude Code's words mean nothing coming from Codex.
      {"codex with claude's words", AgentHarnessKind::codex, 1, "Please run /login", "",
       "verify_engine_no_answer"},
  };
  for (const auto& c : cases) {
    // The model "m" is passed in every row to show that it reaches the record on each path,
    // success and failure alike.
    const auto r = classify_engine_output(c.engine, {c.exit_code, c.out, c.err}, "m");
    EXPECT_EQ(r.key, c.key) << c.name;
    // Success is derived from the expected key, so a row can't pass with the right key and the
    // wrong `ok`.
    EXPECT_EQ(r.ok, c.key == "verify_engine_ok") << c.name;
    // A turn that ran to its end is never marked skipped, however it failed.
    EXPECT_FALSE(r.skipped) << c.name;
    EXPECT_EQ(r.args, c.args) << c.name;
    EXPECT_EQ(r.model, "m") << c.name;
  }
}

TEST(EngineCheckClassify, ExcerptsAndMessages) {
  // 100 digits exceed the 80-character excerpt, so the text must be the first 80 and an ellipsis,
  // and the answer still counts as containing a "4".
  const std::string long_out(100, '4');
  auto ok = classify_engine_output(AgentHarnessKind::claude, {0, long_out, "warning\n"}, std::nullopt);
  EXPECT_EQ(ok.text, std::string(80, '4') + "…");
  // Standard error held "warning", but a success returns before that stream is copied to the
  // record.
  EXPECT_EQ(ok.error, std::nullopt);
  EXPECT_EQ(ok.message, "Asked it something trivial and got the right answer back.");

  auto limited = classify_engine_output(
      AgentHarnessKind::claude, {1, "", "You've hit your limit · resets 3pm (Europe/Berlin)"}, std::nullopt);
  // The reset phrase is placed in the sentence word for word, time zone included, while `error`
  // keeps the engine's full line.
  EXPECT_EQ(limited.message, "Your AI subscription has hit its usage limit. It resets 3pm (Europe/Berlin).");
  // Empty output must give no text at all, not an empty string.
  EXPECT_EQ(limited.text, std::nullopt);
  EXPECT_EQ(limited.error, "You've hit your limit · resets 3pm (Europe/Berlin)");

  const std::string err(500, 'e');
  // Exit code 1 and no digit rule out success, so this case reaches the excerpts of both streams:
  // a stray byte in one and 500 characters against the limit of 400 in the other.
  auto none = classify_engine_output(AgentHarnessKind::codex, {1, "\xff four", err}, std::nullopt);
  EXPECT_EQ(none.text, "\xEF\xBF\xBD four");  // invalid bytes replaced
  EXPECT_EQ(none.error, std::string(400, 'e') + "…");
  EXPECT_EQ(none.model, std::nullopt);
}

TEST(EngineCheckClassify, TimeoutTextsNameTheLimit) {
  // The limits come from the real functions and constants, so changing a limit breaks the texts
  // expected below.
  auto anthropic = engine_timeout_outcome(AgentHarnessKind::claude, false,
                                          claude_time_limit_seconds(ClaudeBackend::anthropic));
  EXPECT_EQ(anthropic.key, "verify_engine_timeout");
  EXPECT_TRUE(anthropic.skipped);
  // 90 seconds is 1 whole minute after rounding down; the message itself speaks of seconds.
  EXPECT_EQ(anthropic.args, (Args{{"minutes", "1"}, {"seconds", "90"}}));
  EXPECT_EQ(anthropic.message,
            "The engine didn't answer within 90 seconds. If it is waiting for a login, run `claude` once in "
            "Terminal "
            "first.");
  auto codex = engine_timeout_outcome(AgentHarnessKind::codex, false, kCodexTimeLimitSeconds);
  // The same limit as above but without the hint about running `claude`, which would be no help to
  // a Codex user.
  EXPECT_EQ(codex.message, "The engine didn't answer within 90 seconds.");
  auto local = engine_timeout_outcome(AgentHarnessKind::claude, true,
                                      claude_time_limit_seconds(ClaudeBackend::swiftlm_local));
  EXPECT_EQ(local.key, "verify_engine_local_timeout");
  EXPECT_EQ(local.args, (Args{{"minutes", "20"}, {"seconds", "1200"}}));
  // The two Ollama backends differ: the local one gets 20 minutes, the cloud one the same 90
  // seconds as Anthropic.
  EXPECT_EQ(claude_time_limit_seconds(ClaudeBackend::ollama_local), 1200u);
  EXPECT_EQ(claude_time_limit_seconds(ClaudeBackend::ollama_cloud), 90u);
}

TEST(EngineCheckAccount, PlanAndTheNeedsPlanRewrite) {
  using integrations::agents::ClaudeAccount;
  using integrations::agents::ClaudePlanKind;
  // Four accounts that each change one condition of the rewrite: only a known plan that isn't
  // paid, together with an e-mail, may turn a failure into needs-plan.
  const ClaudeAccount free_plan{"ana@example.com", ClaudePlanKind::other, "free"};
  const ClaudeAccount paid{"ana@example.com", ClaudePlanKind::paid, ""};
  const ClaudeAccount unknown{"ana@example.com", ClaudePlanKind::none, ""};
  const ClaudeAccount no_email{std::nullopt, ClaudePlanKind::other, "free"};
  // `key` and `ok` describe the record before the call, `want_key` the one after it. E-mail and
  // plan are expected even in rows where the key must not change.
  struct Case {
    const char* name;
    std::string key;
    bool ok;
    std::optional<ClaudeAccount> account;
    std::string want_key;
    std::optional<std::string> email, plan;
  } cases[] = {
      {"free plan, no answer", "verify_engine_no_answer", false, free_plan, "verify_engine_needs_plan",
       "ana@example.com", "none"},
      {"free plan, timeout", "verify_engine_timeout", false, free_plan, "verify_engine_needs_plan",
       "ana@example.com", "none"},
      {"free plan, signed out", "verify_engine_signed_out", false, free_plan, "verify_engine_signed_out",
       "ana@example.com", "none"},
      {"free plan, not installed", "verify_engine_not_installed", false, free_plan,
       "verify_engine_not_installed", "ana@example.com", "none"},
      {"free plan, ok", "verify_engine_ok", true, free_plan, "verify_engine_ok", "ana@example.com", "none"},
      {"paid", "verify_engine_no_answer", false, paid, "verify_engine_no_answer", "ana@example.com", "paid"},
      {"type missing", "verify_engine_no_answer", false, unknown, "verify_engine_no_answer",
       "ana@example.com", std::nullopt},
      {"no e-mail", "verify_engine_no_answer", false, no_email, "verify_engine_no_answer", std::nullopt,
       "none"},
      {"no account", "verify_engine_no_answer", false, std::nullopt, "verify_engine_no_answer", std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    VerifyStepResult r;
    r.ok = c.ok;
    r.key = c.key;
    // A marker text: if it is still there after the call, the message was left alone.
    r.message = "before";
    apply_claude_account(r, c.account);
    EXPECT_EQ(r.key, c.want_key) << c.name;
    EXPECT_EQ(r.account_email, c.email) << c.name;
    EXPECT_EQ(r.account_plan, c.plan) << c.name;
    // On a rewrite the args and the message must change along with the key, as the translated text
    // takes its e-mail from the args.
    if (c.want_key == "verify_engine_needs_plan") {
      EXPECT_EQ(r.args, (Args{{"email", "ana@example.com"}})) << c.name;
      EXPECT_EQ(r.message,
                "Signed in to Claude as ana@example.com, but Claude doesn't see a Pro or Max plan on that "
                "account. If "
                "your plan is on a different Claude account, sign in with that one.");
    } else {
      EXPECT_EQ(r.message, "before") << c.name;
    }
  }
}

// The whole check against the stand-in engine, first on PATH, with the configuration of a test
// folder.
class EngineCheckRun : public testing::ConfigFolderTest {
 protected:
  EngineCheckRun() : ConfigFolderTest("engine-check") {}
  void SetUp() override {
    ConfigFolderTest::SetUp();
    // Without the variable the path is taken relative to the working directory, and the assertion
    // below then names the file it missed.
    const char* source = std::getenv("QUOBEL_SOURCE_DIR");
    const fs::path fake = fs::path(source ? source : ".") / "tests/common/fakes/engine_check/agent";
    ASSERT_TRUE(fs::exists(fake)) << fake;
    // The stand-in keeps its records in the app's own Claude Code home of the runs without a
    // terminal, which its sandbox keeps writable.
    fakes_ = root_ / "data/Quobel/engines/claude/check/fake";
    fs::create_directories(root_ / "bin");
    fs::create_directories(fakes_);
    testing::install_stand_in(fake, root_ / "bin" / "claude");
    // Replaces PATH rather than extending it, so a `claude` installed elsewhere on the developer's
    // machine is not found through it.
    path_.emplace("PATH", (root_ / "bin").string() + ":/usr/bin:/bin");
    fake_dir_.emplace("FAKE_ENGINE_DIR", fakes_.string());
    state_ = daemon_state_new();  // after the test's folders are in place: it writes a token file
  }
  // `model` sets only the Ollama name; the SwiftLM name is fixed, so a test can tell which of the
  // two settings a backend used.
  void configure(ClaudeBackend backend, std::string model) {
    // Drops any cached configuration first, so the update doesn't start from what an earlier test
    // or case left in memory.
    services::invalidate_app_config_cache();
    ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) {
      c.tavrin_path = vault_.string();
      c.claude_backend = backend;
      c.claude_ollama_model = model;
      c.claude_swiftlm_model = "qwen3-4b-mlx";
    }));
  }
  VerifyStepResult check(EngineCheckOptions options = {}) {
    return utils::block_on(rt_, verify_engine(*state_, options));
  }

  fs::path fakes_;
  // Optional because the values depend on folders known only in `SetUp`; they are destroyed with
  // the fixture.
  std::optional<testing::ScopedEnv> path_, fake_dir_;
  utils::Runtime rt_{2};
  // Declared after `rt_`, so the fixture lets go of the state before the runtime is destroyed.
  std::shared_ptr<DaemonState> state_;
};

TEST_F(EngineCheckRun, AHangingEngineIsEndedWithItsChildAtTheLimit) {
  testing::write_file(fakes_ / "claude.hang", "");
  struct Case {
    ClaudeBackend backend;
    std::string key;
    Args args;
  } cases[] = {
      {ClaudeBackend::anthropic, "verify_engine_timeout", {{"minutes", "1"}, {"seconds", "90"}}},
      {ClaudeBackend::swiftlm_local, "verify_engine_local_timeout", {{"minutes", "20"}, {"seconds", "1200"}}},
  };
  for (const auto& c : cases) {
    // Removes the record of the previous case, so the ids read below can only come from this run.
    fs::remove(fakes_ / "claude.pids");
    configure(c.backend, "qwen3:4b");
    // Waits 4 seconds instead of 90 or 1200, yet the expected args name the backend's own limits,
    // which shows that the override never reaches the texts.
    const auto r = check({std::chrono::seconds(4)});
    EXPECT_EQ(r.key, c.key);
    EXPECT_TRUE(r.skipped);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.args, c.args);
    // Anthropic reports no model, and SwiftLM reports its own setting although "qwen3:4b" was
    // configured as the Ollama name.
    EXPECT_EQ(r.model, c.backend == ClaudeBackend::anthropic ? std::nullopt
                                                             : std::optional<std::string>("qwen3-4b-mlx"));
    // The measured span encloses the whole wait, so it can't be shorter than the 4 seconds.
    EXPECT_GE(r.latency_ms, 4000u);
    std::ifstream pids(fakes_ / "claude.pids");
    int engine = 0, child = 0;
    std::string ns;
    // Expects the engine's id, its child's id and the namespace, in that order; a missing value
    // means the child was not up before the limit.
    ASSERT_TRUE(pids >> engine >> child >> ns) << "the stand-in never started its child";
    // It ran in the agents' sandbox: its pids are that namespace's, which must empty.
    EXPECT_NE(ns, testing::pid_namespace_of());
    // Watching the namespace rather than the two ids also catches any further process the turn
    // left behind; up to 30 seconds are allowed for it to empty.
    EXPECT_TRUE(testing::wait_pid_namespace_empty(ns, std::chrono::seconds(30)));
  }
}

// The first two rows are refused by the checks on the local Ollama backend. The third uses the
// cloud backend, which skips those checks, and is stopped when the turn is built.
TEST_F(EngineCheckRun, ConfiguredModelsThatMustNotRunAreRefusedUnrun) {
  struct Case {
    ClaudeBackend backend;
    std::string model;
    std::string key;
    std::optional<std::string> error;
  } cases[] = {
      {ClaudeBackend::ollama_local, "  ", "verify_engine_no_local_model", std::nullopt},
      {ClaudeBackend::ollama_local, "gpt-oss:120b-cloud", "verify_engine_cloud_model", std::nullopt},
      {ClaudeBackend::ollama_cloud, "qwen3 4b; touch /tmp/x", "verify_engine_could_not_run",
       "the configured model name `qwen3 4b; touch /tmp/x` is not a valid model name"},
  };
  for (const auto& c : cases) {
    configure(c.backend, c.model);
    const auto r = check();
    EXPECT_EQ(r.key, c.key) << c.model;
    // The record repeats the setting exactly as configured, blanks included, although the refusal
    // was decided on the trimmed text.
    EXPECT_EQ(r.model, c.model);
    EXPECT_EQ(r.error, c.error);
  }
  // Checked once after the loop: a single call in any of the cases would have left this file
  // behind.
  EXPECT_FALSE(fs::exists(fakes_ / "calls.jsonl"));
}

}  // namespace
}  // namespace tavrin::daemon::engine_check
