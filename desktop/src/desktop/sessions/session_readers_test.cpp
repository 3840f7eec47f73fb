/*
 * Runs each reader over small mixed inputs in which usable elements stand among unusable ones, and
 * compares the complete result. This pins what is skipped, what is trimmed or left as it stands,
 * and that the order is kept.
 */
#include "desktop/sessions/session_readers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tavrin::desktop::sessions {
namespace {

using json = nlohmann::json;

TEST(SessionReaders, SetUpTitleKeysByName) {
  struct Case {
    const char* name;
    const char* key;  // null: no set-up title
  };
  // "-install" alone is enough, while "install" lacks the hyphen and "quobel-installer" runs on
  // past the ending. "qbl-engine-install-2" doesn't end in "-install" either, but contains
  // "engine-install".
  const Case cases[] = {
      {"quobel-install", "setup_title_engine_install"},
      {"qbl-engine-install-2", "setup_title_engine_install"},
      {"-install", "setup_title_engine_install"},
      // Install wins over sign-in, sign-in over the first run.
      {"quobel-signin-install", "setup_title_engine_install"},
      {"quobel-browser-verify", "setup_title_browser_verify"},
      {"quobel-signin", "setup_title_signin"},
      {"tv-sign-in-3", "setup_title_signin"},
      {"quobel-claude-firstrun-signin", "setup_title_signin"},
      {"quobel-claude-firstrun", "setup_title_claude_firstrun"},
      {"quobel-installer", nullptr},
      {"install", nullptr},
      {"qbl-dreamer-weekly-1", nullptr},
      {"", nullptr},
  };
  // A case without a key must give no title. For the others, value_or turns a missing title into
  // "none", so it fails as a readable mismatch instead of reading an empty optional.
  for (const Case& c : cases) {
    auto key = step_setup_title_key(c.name);
    if (c.key == nullptr)
      EXPECT_FALSE(key) << c.name;
    else
      EXPECT_EQ(key.value_or("none"), c.key) << c.name;
  }
}

TEST(SessionReaders, StepRowsAreTheObjectsNamedAfterASetUpStep) {
  // Two of the seven elements survive. The bare text "quobel-install" would fit by its wording but
  // is no object, and the kept rows bring their title and state along.
  const json rows = json::parse(R"([
    {"name": "quobel-signin", "title": "t"}, "quobel-install", {"title": "no name"}, {"name": 7},
    {"name": "qbl-dreamer-x"}, null, {"name": "quobel-install", "state": "setup"}])");
  EXPECT_EQ(
      json(step_session_rows(rows)),
      json::parse(
          R"([{"name": "quobel-signin", "title": "t"}, {"name": "quobel-install", "state": "setup"}])"));
  // An object that would itself be a valid row gives nothing when it stands where the array
  // belongs.
  EXPECT_TRUE(step_session_rows(json::parse(R"({"name": "quobel-signin"})")).empty());
}

TEST(SessionReaders, PeriodCloseRunsSkipWhatTheyCannotUse) {
  // The first three elements have no usable period and vanish. In the fourth, two of five attempts
  // have text at both ends; the extra "why" in the last one does no harm.
  const json runs = json::parse(R"([
    {"period": "  ", "status": "running"},
    {"period": 202610, "status": "running"},
    "2026-10",
    {"period": " 2026-09 ", "books": " B1 ", "status": " running ",
     "interruptions": [{"started": " s1 ", "stopped": null}, {"started": "s2", "stopped": "e2"}, "x",
                       {"started": 1, "stopped": "e3"}, {"started": "s4", "stopped": "e4", "why": 1}]},
    {"period": "2026-08", "books": "", "status": 3, "interruptions": "not a list"},
    {"period": "2026-07", "books": null}])");
  // Blank books, a numeric status and interruptions that are a text leave their fields empty, yet
  // the run for 2026-08 stays.
  const std::vector<PeriodCloseRunRow> want = {
      {"2026-09", "B1", "running", {{"s2", "e2"}, {"s4", "e4"}}},
      {"2026-08", std::nullopt, std::nullopt, {}},
      {"2026-07", std::nullopt, std::nullopt, {}},
  };
  // The row's defaulted equality compares every field, including the attempts in order.
  EXPECT_EQ(period_close_run_rows(runs), want);
  EXPECT_TRUE(period_close_run_rows(json::object()).empty());
  // Attempts are taken as they stand.
  EXPECT_EQ(run_interruptions(json::parse(R"([{"started": " a ", "stopped": "b\n"}])")),
            (std::vector<RunInterruption>{{" a ", "b\n"}}));
}

TEST(SessionReaders, OnlyRunsThatSayRunningAreRunning) {
  // "Running" with a capital and an unset status are the two that must drop out.
  const std::vector<PeriodCloseRunRow> runs = {{"2026-10", std::nullopt, "running", {}},
                                               {"2026-09", std::nullopt, "Running", {}},
                                               {"2026-08", std::nullopt, std::nullopt, {}},
                                               {"2026-07", "b", "running", {}}};
  const auto running = running_period_close_runs(runs);
  // Stops the test before the two elements are indexed, as a vector's operator[] does not check
  // its range.
  ASSERT_EQ(running.size(), 2u);
  EXPECT_EQ(running[0].period, "2026-10");
  EXPECT_EQ(running[1].period, "2026-07");
}

}  // namespace
}  // namespace tavrin::desktop::sessions
