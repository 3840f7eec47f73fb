#include "workers/other_editions/utility_cron/utility_cron.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "integrations/agents/session_names.h"
#include "services/consent_gate/consent_gate.h"
#include "testing/log_lines.h"
#include "testing/scoped_env.h"
#include "time/rfc3339.h"
#include "time/scoped_tz.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"
#include "workers/dreamer/round_test_fixture.h"
#include "workers/dreamer/run_briefs.h"
#include "workers/other_editions/utility_cron/utility_brief.h"

using ::testing::HasSubstr;

namespace tavrin::workers {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kUtilityHeadings[] = {
    "## Per-run scope",
    "### 1. Batched triage + skill-relevance tagging",
    "### 2. Task extraction → inbox",
    "### 3. Orientation-board refresh",
    "### 4. Current-context refresh",
    "### 5. Open questions (both directions)",
    "## When you're done",
};

// Every heading, in order, after the tools section.
void expect_utility_layout(const std::string& brief, const std::string& vault) {
  EXPECT_THAT(brief, HasSubstr("\n\nVault path: " + vault + "\n")) << brief;
  std::size_t at = brief.find(app_tools_brief_section());
  ASSERT_NE(at, std::string::npos) << brief;
  for (std::string_view heading : kUtilityHeadings) {
    const std::size_t next = brief.find("\n" + std::string(heading) + "\n", at);
    ASSERT_NE(next, std::string::npos) << heading;
    at = next;
  }
}

// The events a worker published, in order, with a wait for the next one.
class UtilityEvents {
 public:
  WorkerEventFn sink() {
    return [this](std::string_view name, const json& payload) {
      std::lock_guard lock(mu_);
      events_.emplace_back(std::string(name), payload);
      cv_.notify_all();
    };
  }
  std::vector<std::pair<std::string, json>> all() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  bool wait_for_count(std::size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::minutes(2), [&] { return events_.size() >= n; });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, json>> events_;
};

struct UtilityStartCall {
  std::string program, kind, brief;
  fs::path vault;
};

class UtilityCronPassTest : public tavrin::testing::DreamerRoundTest {
 protected:
  UtilityCronPassTest() : DreamerRoundTest("utility-cron-pass") {}

  UtilityCronInputs inputs(std::string_view utc) {
    UtilityCronInputs in;
    in.vault = vault_;
    in.claude_program = "/opt/claude";
    in.emit = events_.sink();
    const timefmt::Instant at{*timefmt::parse_rfc3339_secs(utc), 0};
    in.clock = [at] { return at; };
    in.start_round = [this](const std::string& program, const std::string& kind, const std::string& brief,
                            const fs::path& vault) -> Result<std::string> {
      calls_.push_back({program, kind, brief, vault});
      if (start_failure_) return fail(*start_failure_);
      return "qbl-" + kind + "-" + tag_ + "-1";
    };
    return in;
  }

  testing::LogLines log_{"tavrin::workers::utility_cron"};
  UtilityEvents events_;
  std::vector<UtilityStartCall> calls_;
  std::optional<std::string> start_failure_;
};

TEST_F(UtilityCronPassTest, TheBriefSaysUtcWhileTheLogSaysTheLocalHour) {
  accept();
  struct Case {
    const char* tz;
    std::string_view utc;
    std::string_view brief_time;
    std::string_view hour;
  };
  const Case cases[] = {
      {"UTC", "2025-03-01T07:05:09Z", "2025-03-01T07:05:09+00:00", "hour=07"},
      // 01:30 local on 2 March at UTC+2 is still 1 March in UTC.
      {"Etc/GMT-2", "2025-03-01T23:30:00Z", "2025-03-01T23:30:00+00:00", "hour=01"},
  };
  for (const Case& c : cases) {
    timefmt::ScopedTz tz(c.tz);
    calls_.clear();
    ASSERT_TRUE(utility_cron_pass(inputs(c.utc))) << c.tz;
    EXPECT_TRUE(log_.has("Utility cron: spawning Claude Code session (" + std::string(c.hour) + ")")) << c.tz;
    ASSERT_EQ(calls_.size(), 1u);
    const UtilityStartCall& call = calls_[0];
    EXPECT_EQ(call.program, "/opt/claude");
    EXPECT_EQ(call.vault, vault_);
    EXPECT_EQ(call.kind, "utility-" + std::to_string(*timefmt::parse_rfc3339_secs(c.utc)));
    EXPECT_TRUE(call.brief.starts_with("It is " + std::string(c.brief_time) + ".\n\n")) << call.brief;
    EXPECT_THAT(call.brief,
                HasSubstr("This run is the Quobel *utility* cron (hourly cadence), NOT the dreamer."));
    expect_utility_layout(call.brief, vault_.string());
  }
  const auto events = events_.all();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], (std::pair<std::string, json>{"utility-cron-started", json::object()}));
  EXPECT_EQ(events[1].first, "utility-cron-spawned");
  EXPECT_EQ(
      events[1].second,
      json("qbl-utility-" + std::to_string(*timefmt::parse_rfc3339_secs(cases[0].utc)) + "-" + tag_ + "-1"));
}

TEST_F(UtilityCronPassTest, WithoutConsentNothingStartsAndNothingIsPublished) {
  EXPECT_FALSE(utility_cron_pass(inputs("2025-03-01T07:05:09Z")));
  const auto lines = log_.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "Utility cron run failed: " + services::require_agent_consent(vault_).error().to_string());
  EXPECT_TRUE(lines[0].starts_with("Utility cron run failed: Not started: "));
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(events_.all().empty());
}

TEST_F(UtilityCronPassTest, AFailedStartIsLoggedWithItsCauseAfterTheStartEvent) {
  accept();
  start_failure_ = "tmux not found";
  EXPECT_FALSE(utility_cron_pass(inputs("2025-03-01T07:05:09Z")));
  EXPECT_TRUE(log_.has("Utility cron run failed: Failed to spawn utility Claude session: tmux not found"));
  const auto events = events_.all();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "utility-cron-started");
}

TEST(UtilityCronBrief, FractionsShowOnlyWhenTheyAreThere) {
  const timefmt::Instant at{1740837909, 250'000'000};
  const std::string brief =
      utility_cron_brief(timefmt::config_timestamp_text(at), "/v", app_tools_brief_section(), "Ledgerly");
  EXPECT_TRUE(
      brief.starts_with("It is 2025-03-01T14:05:09.250+00:00.\n\nThis run is the Ledgerly *utility* cron"))
      << brief;
  EXPECT_THAT(brief, HasSubstr("`- [ ] {task}{urgency_marker} (from voice memo YYYY-MM-DD)`"));
  expect_utility_layout(brief, "/v");
}

// The worker as the service starts it, on real tmux with the stand-in agent as Claude Code.
class UtilityCronWorkerTest : public tavrin::testing::DreamerRoundTest {
 protected:
  UtilityCronWorkerTest() : DreamerRoundTest("utility-cron-worker") {}
  void SetUp() override {
    DreamerRoundTest::SetUp();
    write_scenario(json::object());
    share_agent_files();
    // Claude Code's first run is not done yet: its round starts fail until it is.
    fs::remove(root_ / "home" / ".claude.json");
  }
  testing::ScopedEnv tick_{"QUOBEL_UTILITY_CRON_TICK_MS", "100"};
};

TEST_F(UtilityCronWorkerTest, RetriesEveryTickUntilConsentAndAStartSucceedThenWaitsTheHour) {
  testing::LogLines log("tavrin::workers::utility_cron");
  UtilityEvents events;
  utils::Runtime rt(2);
  WorkerContext context;
  context.vault_dir = vault_;
  context.claude_program = (bin_ / "claude").string();
  context.emit = events.sink();
  auto handle = utils::block_on(rt, [&]() -> boost::asio::awaitable<std::optional<WorkerHandle>> {
    co_return start_worker_by_name("utility_claude_cron", context);
  }());
  ASSERT_TRUE(handle);
  // Every tick asks again.
  for (int tick = 0; tick < 2; ++tick) {
    auto refused = log.when("Utility cron run failed: Not started: ");
    ASSERT_EQ(refused.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  }
  EXPECT_TRUE(log.has("Starting utility Claude cron (hourly batched utility pass)"));
  EXPECT_TRUE(log.has("Claude path: " + context.claude_program));
  EXPECT_TRUE(events.all().empty());

  auto start_failed = log.when("Utility cron run failed: Failed to spawn utility Claude session: ");
  accept();
  ASSERT_EQ(start_failed.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  ASSERT_TRUE(events.wait_for_count(1));
  EXPECT_EQ(events.all()[0].first, "utility-cron-started");

  // The next tick tries again, and this time the round starts.
  auto spawned = log.when("Utility cron session spawned: ");
  std::ofstream(root_ / "home" / ".claude.json") << R"({"hasCompletedOnboarding": true})";
  ASSERT_EQ(spawned.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  ASSERT_TRUE(events.wait_for_count(3));
  auto all = events.all();
  EXPECT_EQ(all[1].first, "utility-cron-started");
  ASSERT_EQ(all[2].first, "utility-cron-spawned");
  const std::string session = all[2].second.get<std::string>();
  EXPECT_TRUE(session.starts_with("qbl-utility-")) << session;
  EXPECT_EQ(integrations::agents::session_name_vault_tag(session), tag_);
  const std::string prompt = prompt_of(session);
  // "It is <now in UTC>." on a line of its own.
  const std::string first = prompt.substr(0, prompt.find('\n'));
  ASSERT_TRUE(first.starts_with("It is ") && first.ends_with("+00:00.")) << prompt;
  EXPECT_TRUE(timefmt::parse_rfc3339(std::string_view(first).substr(6, first.size() - 7))) << first;
  expect_utility_layout(prompt, vault_.string());
  EXPECT_TRUE(alive(session));

  // A started round holds the next one off for the interval: later ticks start nothing.
  auto later = log.when("Utility cron");
  EXPECT_EQ(later.wait_for(std::chrono::seconds(1)), std::future_status::timeout);
  EXPECT_EQ(events.all().size(), 3u);
}

}  // namespace
}  // namespace tavrin::workers
