/*
 * Checks that each engine kind is answered by its own harness object, with its own texts, start-up
 * dialogs and screen readers. Most checks fetch both harnesses through harness_for and feed them
 * literal screen text, so no engine runs. The fixture cases go through configured_harness instead,
 * which picks the engine from a scratch configuration that the test changes between calls. The
 * last case covers how a usage limit is written out as a JSON record.
 */
#include "integrations/agents/agent_harness.h"

#include <gtest/gtest.h>

#include <fstream>

#include "codec/json_write.h"
#include "integrations/agents/claude_harness.h"
#include "integrations/agents/codex_harness.h"
#include "services/config_folder_test_fixture.h"
#include "time/scoped_tz.h"

namespace tavrin::integrations::agents {
namespace {

using models::AgentHarnessKind;

TEST(AgentHarness, TextsAndFirstRunDialogsOfEachEngine) {
  const AgentHarness& claude = harness_for(AgentHarnessKind::claude);
  const AgentHarness& codex = harness_for(AgentHarnessKind::codex);
  EXPECT_EQ(claude.harness_name(), "claude-code");
  EXPECT_EQ(codex.harness_name(), "codex");
  EXPECT_EQ(claude.limit_reset_nudge(),
            "Your Claude usage limit has reset — continue the workflow exactly where you left off.");
  EXPECT_EQ(codex.limit_reset_nudge(),
            "Your usage limit has reset — continue the workflow exactly where you left off.");
  // The nudge is pinned by its length of 305, so a rewording that changes the size has to update
  // this number; the next check ties the other engine to the same text.
  EXPECT_EQ(claude.stall_nudge().size(), 305u);
  EXPECT_EQ(codex.stall_nudge(), claude.stall_nudge());

  // ASSERT rather than EXPECT, because the lines below index into the list and a shorter one would
  // be read past its end.
  ASSERT_EQ(claude.startup_dialogs().size(), 2u);
  EXPECT_EQ(claude.startup_dialogs()[0].name, "theme picker");
  EXPECT_EQ(claude.startup_dialogs()[0].answer, StartupAnswer::PressEnter);
  EXPECT_TRUE(claude.startup_dialogs()[0].detect("Run /theme to change it later"));
  EXPECT_EQ(claude.startup_dialogs()[1].name, "folder trust");
  EXPECT_EQ(claude.startup_dialogs()[1].answer, StartupAnswer::ChooseTrust);
  ASSERT_EQ(codex.startup_dialogs().size(), 1u);
  EXPECT_EQ(codex.startup_dialogs()[0].name, "codex folder trust");
  EXPECT_EQ(codex.startup_dialogs()[0].answer, StartupAnswer::PressEnter);
  // The button label alone must not count as the dialog, or Enter could be pressed on a screen
  // that merely mentions it.
  EXPECT_FALSE(codex.startup_dialogs()[0].detect("Trust and continue"));
}

// Each engine answers with its own readers: the same screens tell them apart.
TEST(AgentHarness, EachEngineReadsItsOwnScreens) {
  const AgentHarness& claude = harness_for(AgentHarnessKind::claude);
  const AgentHarness& codex = harness_for(AgentHarnessKind::codex);
  const std::string billing = "auto-mode-classifier-billing\nEnter to continue";
  EXPECT_TRUE(claude.is_notice_awaiting_enter(billing));
  EXPECT_FALSE(codex.is_notice_awaiting_enter(billing));
  EXPECT_TRUE(claude.is_blocking_dialog(billing));
  EXPECT_TRUE(codex.is_blocking_dialog("Approaching rate limits\nKeep current model"));
  EXPECT_TRUE(claude.is_busy("✻ Thinking… (12s · esc to interrupt)"));
  EXPECT_FALSE(codex.is_busy("✻ Thinking… (12s · esc to interrupt)"));
  EXPECT_TRUE(codex.is_signed_out("Sign in with ChatGPT to use Codex"));
  EXPECT_FALSE(claude.is_signed_out("Sign in with ChatGPT to use Codex"));
  // The bullet is stripped and only the first sentence is returned, so "Next." is left out.
  EXPECT_EQ(claude.last_narration("⏺ Done. Next."), "Done.");

  // The zone must be set before TimeZone::local() reads it, so that "3pm" is judged in a known
  // zone on any machine. With now at 14:00, the reset lies one hour ahead.
  timefmt::ScopedTz tz("Europe/Stockholm");
  const auto zone = timefmt::TimeZone::local();
  const auto now = zone.from_local({{2026, 6, 10}, 14, 0, 0, 0});
  EXPECT_TRUE(claude.usage_limit("You've hit your limit · resets 3pm", now, zone));
  EXPECT_FALSE(codex.usage_limit("You've hit your limit · resets 3pm", now, zone));
  EXPECT_TRUE(codex.usage_limit("■ You've hit your usage limit."));
}

class ConfiguredHarnessTest : public tavrin::testing::ConfigFolderTest {
 protected:
  ConfiguredHarnessTest() : ConfigFolderTest("configured-harness") {}
};

// One scratch configuration goes through three states: untouched gives Claude, a saved choice
// gives Codex, and a broken file gives Claude again. The choice is therefore not fixed at the
// first call.
TEST_F(ConfiguredHarnessTest, ChosenOnEveryUseAndClaudeWhenUnreadable) {
  EXPECT_EQ(configured_harness().harness_name(), "claude-code");
  ASSERT_TRUE(
      services::update_app_config([](models::AppConfig& c) { c.agent_harness = AgentHarnessKind::codex; }));
  EXPECT_EQ(configured_harness().harness_name(), "codex");
  // The temporary stream closes at the end of this statement, so the broken JSON is on disk before
  // the next read. The write bypasses the configuration service, so its cache has to be
  // invalidated by hand.
  std::ofstream(*services::app_config_file_path(), std::ios::trunc) << "{";
  services::invalidate_app_config_cache();
  EXPECT_EQ(configured_harness().harness_name(), "claude-code");
}

TEST(SessionLimitRecord, ResetTimeWithItsOffsetOrNull) {
  // The clock fields are already local to the offset: 15:05 with 3600 seconds prints as
  // 15:05:00+01:00, not shifted again.
  const UsageLimitNotice with{"hit your limit", timefmt::OffsetDateTime{{{2025, 3, 2}, 15, 5, 0, 0}, 3600}};
  const timefmt::Instant detected{1'740'920'400, 250'000'000};  // 2025-03-02T13:00:00.25Z
  EXPECT_EQ(codec::to_json_text(session_limit("qbl-weekly-1", with, detected)),
            R"({"session":"qbl-weekly-1","message":"hit your limit","resets_at":"2025-03-02T15:05:00+01:00",)"
            R"("detected_at":"2025-03-02T13:00:00.250+00:00"})");
  // Without a reset time the key stays and holds null, and a zero nanosecond part prints no
  // fraction, where 250'000'000 printed .250.
  EXPECT_EQ(codec::to_json_text(session_limit("s", UsageLimitNotice{"m", std::nullopt}, {1'740'920'400, 0})),
            R"({"session":"s","message":"m","resets_at":null,"detected_at":"2025-03-02T13:00:00+00:00"})");
}

}  // namespace
}  // namespace tavrin::integrations::agents
