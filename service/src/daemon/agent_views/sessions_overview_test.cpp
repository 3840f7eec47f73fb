// The overview and the progress text over a backend of the test's own: the listing and the
// screens are given, the process-wide records (completions, held rounds, the activity watch,
// transcripts) are the real ones.
#include "daemon/agent_views/sessions_overview.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>

#include "integrations/agents/completed_sessions.h"
#include "integrations/agents/held_rounds.h"
#include "integrations/agents/session_names.h"
#include "integrations/agents/sweeper/activity_watch.h"
#include "integrations/agents/transcripts.h"
#include "services/config_folder_test_fixture.h"
#include "testing/scoped_env.h"

using ::testing::HasSubstr;

namespace tavrin::daemon::agent_views {
namespace {

namespace agents = integrations::agents;
using nlohmann::ordered_json;

// The glyph line is the first prompt line and the line above it is the question. The highlight is
// on the first option, which gives cursor 0.
constexpr const char* kProceedScreen = "Bash command\n\nDo you want to proceed?\n❯ 1. Yes\n  2. No\n";

// Gives each test a configured vault, a round name that belongs to it and a table of screens to
// fill. The records of the agents code are shared by the whole process, so tests use distinct
// session names or check only what they added themselves.
class SessionsOverviewTest : public tavrin::testing::ConfigFolderTest {
 protected:
  SessionsOverviewTest() : ConfigFolderTest("sessions-overview") {}
  void SetUp() override {
    // Has to run first, as the lines below use the folders and the configuration of the base
    // fixture.
    ConfigFolderTest::SetUp();
    // Held in an optional member so that the setting outlives SetUp and lasts as long as the
    // fixture.
    runtime_.emplace("XDG_RUNTIME_DIR", root_.string());
    ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) { c.vault_path = vault_.string(); }));
    // The parts of the name come back in the overview: weekly as the cadence and 1772357400 as
    // spawned_at. The tag in the middle is made from the vault path.
    round_ = "qbl-dreamer-weekly-" + agents::vault_path_fnv_tag(vault_) + "-1772357400";
  }

  // Lists `names`; each capture answers its screen, an unknown session an empty one.
  SessionScreens screens(std::vector<std::string> names) const {
    // The names are copied into the function, so it can be called after the argument has gone. The
    // capture holds the fixture instead and looks the screen up at each call, so the result must
    // not outlive the test.
    return {[names] { return Result<std::vector<std::string>>(names); },
            [this](std::string_view session) {
              const auto it = screens_.find(std::string(session));
              return it == screens_.end() ? std::string() : it->second;
            }};
  }
  // A Claude Code log of one said line, recorded as the session's transcript.
  void give_transcript(const std::string& session, const std::string& said) const {
    const auto log = root_ / (session + ".jsonl");
    // The extra braces around the text item make the content an array with one object in it. The
    // stream is a temporary, so the log is closed before it is recorded as the transcript.
    std::ofstream(log) << nlohmann::json{{"type", "assistant"},
                                         {"message", {{"content", {{{"type", "text"}, {"text", said}}}}}}}
                              .dump()
                       << "\n";
    agents::save_transcript_record(session, {"claude", std::nullopt, std::nullopt, log.string()});
  }

  std::optional<tavrin::testing::ScopedEnv> runtime_;
  std::map<std::string, std::string> screens_;
  std::string round_;
};

// ordered_json iterates in the order of insertion, so comparing this list checks the order of the
// keys as well as their names.
std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> out;
  for (const auto& item : object.items()) out.push_back(item.key());
  return out;
}

// Covers a listed round with a menu, a narration and a transcript, a listed session without a
// screen, and two rounds known only from the records, one completed and one held.
TEST_F(SessionsOverviewTest, ListsWaitsAndProgressPerSessionBesideTheRecords) {
  // This name has no cadence, period, map or start time, so all four come out null in the parsed
  // list.
  const std::string odd = "qbl-scratchpad";
  screens_[round_] = std::string("⏺ Checking the March ledger. Then the rest\n") + kProceedScreen;
  // `odd` has no screen: its capture fails.
  agents::record_note_delivery(odd, 1772357000);
  give_transcript(round_, "Reading the bank export");
  // This round is not among the listed sessions, so its entry and its transcript can reach the
  // overview only through the completion record.
  agents::record_completed_session("qbl-dreamer-daily-v00000000-1", "signalled");
  give_transcript("qbl-dreamer-daily-v00000000-1", "Filed the receipts");
  ASSERT_TRUE(
      agents::hold_round("qbl-dreamer-monthly-2026-02-v00000000-5", "signed_out", "Please run /login", 100));

  const ordered_json out = dreamer_sessions_overview(screens({round_, odd}), OverviewReader::person);
  EXPECT_EQ(keys_of(out),
            (std::vector<std::string>{"ok", "sessions", "parsed", "limits", "signed_out", "waiting", "held",
                                      "progress", "waiting_on_system", "completed"}));
  EXPECT_EQ(out["ok"], true);
  EXPECT_EQ(out["sessions"], (ordered_json{round_, odd}));
  // Both sides are compared as dumped text, which makes the order of the keys count.
  EXPECT_EQ(out["parsed"].dump(),
            ordered_json::parse(
                R"([{"session":")" + round_ +
                R"(","cadence":"weekly","period":null,"map":null,"spawned_at":1772357400},)"
                R"({"session":"qbl-scratchpad","cadence":null,"period":null,"map":null,"spawned_at":null}])")
                .dump());
  // Only the session with a menu on screen waits; the failed capture is left out.
  EXPECT_EQ(out["waiting"].dump(), ordered_json::parse(R"([{"session":")" + round_ +
                                                       R"(","options":["1. Yes","2. No"],"cursor":0,)"
                                                       R"("question":"Do you want to proceed?"}])")
                                       .dump());
  // Must stop the test on a mismatch, since indexing past the end of a const array is undefined.
  ASSERT_EQ(out["progress"].size(), 2u);
  const ordered_json& busy = out["progress"][0];
  EXPECT_EQ(keys_of(busy), (std::vector<std::string>{"session", "now", "moved_at", "transcript", "recent"}));
  EXPECT_EQ(busy["session"], round_);
  // Only the first sentence of the narration is kept; "Then the rest" is on the same screen line
  // and is left out.
  EXPECT_EQ(busy["now"], "Checking the March ledger.");
  // No move was recorded for this round, in contrast to the other session, whose recorded time
  // 1772357000 comes back below.
  EXPECT_EQ(busy["moved_at"], nullptr);
  EXPECT_EQ(busy["transcript"], true);
  ASSERT_EQ(busy["recent"].size(), 1u);
  // This transcript line carries no time, so its message has no `at` key.
  EXPECT_EQ(keys_of(busy["recent"][0]), (std::vector<std::string>{"kind", "text"}));
  EXPECT_EQ(busy["recent"][0]["text"], "Reading the bank export");
  // A failed capture leaves `now` null; the records still fill the rest.
  EXPECT_EQ(
      out["progress"][1].dump(),
      R"({"session":"qbl-scratchpad","now":null,"moved_at":1772357000,"transcript":false,"recent":[]})");

  // Searches the list instead of comparing it whole, because other rounds may be held in the same
  // process. The monthly cadence and the period 2026-02 are read out of the held session's name.
  bool held = false;
  for (const auto& r : out["held"])
    held |= r["cadence"] == "monthly" && r["period"] == "2026-02" && r["reason"] == "signed_out" &&
            r["line"] == "Please run /login";
  EXPECT_TRUE(held) << out["held"].dump();
  // Searched for the same reason; the keys are compared too, so the two transcript members must
  // follow the three of the record.
  bool completed = false;
  for (const auto& c : out["completed"])
    completed |= keys_of(c) == std::vector<std::string>{"session", "reason", "at", "transcript", "recent"} &&
                 c["session"] == "qbl-dreamer-daily-v00000000-1" && c["reason"] == "signalled" &&
                 c["transcript"] == true && c["recent"].size() == 1 &&
                 c["recent"][0]["text"] == "Filed the receipts";
  EXPECT_TRUE(completed) << out["completed"].dump();
  EXPECT_EQ(out["waiting_on_system"], ordered_json::array());
  // Takes the round out of the shared record again, so that it does not show up in later tests.
  agents::release_held_round("qbl-dreamer-monthly-2026-02-v00000000-5");
}

TEST_F(SessionsOverviewTest, NoSessionsGiveEmptyListsAndAFailedListingOnlyItsError) {
  const ordered_json none = dreamer_sessions_overview(screens({}), OverviewReader::person);
  EXPECT_EQ(none["ok"], true);
  // These four are built from the listing and must be empty. The five after them come from shared
  // records that may already have entries, so only their type is checked.
  for (const char* key : {"sessions", "parsed", "waiting", "progress"})
    EXPECT_EQ(none[key], ordered_json::array()) << key;
  for (const char* key : {"limits", "signed_out", "held", "waiting_on_system", "completed"})
    EXPECT_TRUE(none[key].is_array()) << key;

  SessionScreens broken = screens({});
  // Only the listing is replaced. The context added last is the outermost message, so "No such
  // file or directory" must not appear in either result.
  broken.list = [] {
    return Result<std::vector<std::string>>(
        fail(Error("No such file or directory").context("Failed to list tmux sessions")));
  };
  EXPECT_EQ(dreamer_sessions_overview(broken, OverviewReader::person).dump(),
            R"({"ok":false,"error":"Failed to list tmux sessions"})");
  EXPECT_EQ(rounds_progress_text(broken),
            "Progress\n(could not list the rounds: Failed to list tmux sessions)\n");
}

// Covers the text for no sessions and for one round with a narration but no transcript.
TEST_F(SessionsOverviewTest, TheProgressTextShowsEachRound) {
  screens_[round_] = "⏺ Matching receipts to payments.\n";
  EXPECT_EQ(rounds_progress_text(screens({})), "Progress\nNothing is running.\n");
  const std::string text = rounds_progress_text(screens({round_}));
  // The comparison ends at "Started " because a formatted time follows, which the test does not
  // pin down.
  EXPECT_TRUE(text.starts_with("Progress\n\n" + round_ + "\nStarted ")) << text;
  EXPECT_THAT(text, HasSubstr("\nNow: Matching receipts to payments.\nNo transcript found\n")) << text;
}

}  // namespace
}  // namespace tavrin::daemon::agent_views
