/*
 * Checks home_activity on hand-built inputs, comparing the JSON it returns with literal English
 * texts and flags. activity_inputs and running_round supply the base states, and each test changes
 * a few members from there. A missing RoundSessions stands for a service that did not answer,
 * while an empty one stands for a service that answered with nothing running. The first two tests
 * run tables of cases; the catch-up test alters one set of inputs step by step, so the order of
 * its steps matters.
 */
#include "money/home_activity.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "decisions/money_round/money_text.h"
#include "money/money_home.h"

namespace tavrin::desktop::money {
namespace {

using json = nlohmann::json;

// The session that the expectations need home_activity to pick; limits and questions are matched
// against this exact name.
constexpr std::string_view kRound = "qbl-dreamer-money-round-20250310-1200";

// The locale is fixed to English because the expected sentences are compared word for word.
HomeInputs activity_inputs(std::optional<RoundSessions> sessions, std::string round_text = "") {
  HomeInputs in;
  in.locale = {"en", std::nullopt};
  in.sessions = std::move(sessions);
  in.round_text = std::move(round_text);
  // As the gatherer reads it.
  if (auto status = decisions::front_matter_key_values(in.round_text, "status")) in.round.status = status;
  return in;
}

// Two other sessions surround kRound, so the cases that match a question or limit on kRound also
// show that it is the one picked out of the three.
RoundSessions running_round(std::vector<WaitingSession> waiting = {},
                            std::vector<LimitedSession> limits = {}) {
  return {{"qbl-dreamer-money-round-20250101-0900", std::string(kRound), "qbl-dreamer-period-close-1"},
          std::move(waiting),
          std::move(limits)};
}

// Walks the priority order of the activity line, one case for each branch, with the button and the
// running flag beside it. The button follows the round's status and its open questions rather than
// the session: a running session without a status still gives "Have another look", while a status
// of running gives "Carry on" with or without a session.
TEST(HomeActivity, TheActivityLineAndButton) {
  struct Case {
    const char* why;
    HomeInputs in;
    std::size_t open;
    std::string activity;
    std::string button;
    bool running;
  };
  // The question inside is trimmed: the case that uses this text supplies it with two spaces on
  // either side.
  const std::string waiting_on =
      "It stopped to ask before going on — \"Which bank first?\" — open the session below and answer it.";
  // The open count stands apart from the inputs and decides between neighbouring cases. A
  // waiting-on-you status with 2 open cards reads as waiting for answers, and the same status with
  // 0 reads as stopped after an answer.
  const Case cases[] = {
      {"quota before the question",
       activity_inputs(running_round({{std::string(kRound), "Which bank first?"}},
                                     {{std::string(kRound), "2025-03-10T14:30:00Z"}})),
       0, "Quobel hit its usage limit and paused. It resumes by itself around 14:30 — nothing for you to do.",
       "Have another look", true},
      {"a reset time of another shape",
       activity_inputs(running_round({}, {{std::string(kRound), "in 3 hours, or so"}})), 0,
       "Quobel hit its usage limit and paused. It picks up by itself once the limit resets — nothing for you "
       "to do.",
       "Have another look", true},
      {"a limit of another session",
       activity_inputs(running_round({{std::string(kRound), "  Which bank first?  "}},
                                     {{"qbl-x", "2025-03-10T14:30:00Z"}})),
       0, waiting_on, "Have another look", true},
      {"the round's own words",
       activity_inputs(running_round(),
                       "---\nstatus: running\ncurrent_activity: Reading the card account\n---\n"),
       0, "Reading the card account", "Carry on", true},
      {"blank activity",
       activity_inputs(running_round({{std::string(kRound), "   "}}),
                       "---\ncurrent_activity: \"   \"\n---\n"),
       0, "Reading what you said, then opening the first bank in a browser window.", "Have another look",
       true},
      {"two open cards", activity_inputs(RoundSessions{}, "---\nstatus: waiting-on-you\n---\n"), 2,
       "Waiting for your answers above.", "Have another look", false},
      {"one open card, the round's words",
       activity_inputs(RoundSessions{}, "---\ncurrent_activity: Waiting on the card\n---\n"), 1,
       "Waiting on the card", "Have another look", false},
      {"stopped while running", activity_inputs(RoundSessions{}, "---\nstatus: running\n---\n"), 0,
       "It stopped. Nothing it had already found is lost.", "Carry on", false},
      {"stopped after an answer", activity_inputs(std::nullopt, "---\nstatus: waiting-on-you\n---\n"), 0,
       "It stopped after you answered. Nothing it had already found is lost.", "Carry on", false},
      {"idle", activity_inputs(RoundSessions{}), 0, "Nothing running just now — nothing is waiting on you.",
       "Have another look", false},
  };
  // Each case is taken by value because its open count is written into its inputs before the call.
  for (Case c : cases) {
    c.in.open_questions = c.open;
    const json v = home_activity(c.in);
    EXPECT_EQ(v["activity"], c.activity) << c.why;
    EXPECT_EQ(v["button"], c.button) << c.why;
    EXPECT_EQ(v["running"], c.running) << c.why;
  }
  // One open question must give the singular "answer", where the table's case with two gives
  // "answers".
  const json one = [] {
    HomeInputs in = activity_inputs(RoundSessions{});
    in.open_questions = 1;
    return home_activity(in);
  }();
  EXPECT_EQ(one["activity"], "Waiting for your answer above.");
}

// The two flags exclude each other: first_day requires that the round is not starting.
TEST(HomeActivity, StartingAndFirstDay) {
  struct Case {
    const char* why;
    std::optional<RoundSessions> sessions;
    std::optional<double> since;
    bool written;
    bool starting;
    bool first_day;
  };
  // The starting window is 90 seconds. At 95 it has passed, so with nothing written the day counts
  // as the first; at 30 the round is starting instead. An age of -1 lies outside the window as
  // well and gives a first day.
  const Case cases[] = {
      {"95 s after a hand-over", RoundSessions{}, 95, false, false, true},
      {"30 s after a hand-over", RoundSessions{}, 30, false, true, false},
      {"30 s, but something is written", RoundSessions{}, 30, true, false, false},
      {"30 s, the round already runs", running_round(), 30, false, false, false},
      {"a clock that went back", RoundSessions{}, -1, false, false, true},
      {"unreachable, nothing written", std::nullopt, std::nullopt, false, true, false},
      {"unreachable, a report", std::nullopt, std::nullopt, true, false, false},
  };
  for (const Case& c : cases) {
    HomeInputs in = activity_inputs(c.sessions);
    in.since_handover = c.since;
    // The presence of a report is what marks something as written.
    if (c.written) in.report_text = "# March\n\n## Spent\n\n12\n";
    const json v = home_activity(in);
    EXPECT_EQ(v["starting"], c.starting) << c.why;
    EXPECT_EQ(v["first_day"], c.first_day) << c.why;
    EXPECT_EQ(v["reachable"], c.sessions.has_value()) << c.why;
  }
  // Anything of the round's on disk is no first day.
  for (const auto& [member, text] : std::vector<std::pair<std::string, std::string>>{
           {"bills", "| bill | status |\n|-|-|\n| Water | found |\n"},
           {"debts", "x"},
           {"status", "running"}}) {
    // Fresh inputs for each pass, so the one member set is the sole reason that first_day turns
    // false.
    HomeInputs in = activity_inputs(RoundSessions{});
    if (member == "bills") in.bills_text = text;
    if (member == "debts") in.debts_text = text;
    if (member == "status") in.round.status = text;
    EXPECT_EQ(home_activity(in)["first_day"], false) << member;
  }
  // Without the demo flag these same inputs would be unreachable and, with nothing written,
  // starting; the flag overrides both.
  HomeInputs demo = activity_inputs(std::nullopt);
  demo.demo = true;
  const json v = home_activity(demo);
  EXPECT_EQ(v["reachable"], true);
  EXPECT_EQ(v["starting"], false);
}

// Holds one fetch and two reshape changes of one release. The fetch change is listed first,
// although its sentence must come second in the card, and the last entry has no text to
// contribute.
constexpr std::string_view kSkill =
    "# Money\n<!-- skill-changes: begin -->\n"
    "- `0.2.0-what-you-own` · fetch · 0.2.0 · holdings\n"
    "- `0.2.0-late-fees` · reshape · 0.2.0 · late fees\n"
    "- `0.2.0-unknown` · reshape · 0.2.0 · no text of its own\n"
    "<!-- skill-changes: end -->\n";

TEST(HomeActivity, CatchUpCard) {
  HomeInputs in = activity_inputs(RoundSessions{});
  in.skill_text = std::string(kSkill);
  // A report has to exist, since no card is offered before something is written.
  in.report_text = "# March\n\n## Spent\n\n12\n";
  json v = home_activity(in);
  // Stops the test when there is no card, because the checks below index into it.
  ASSERT_TRUE(v["catch_up"].is_object());
  EXPECT_EQ(v["catch_up"]["release"], "0.2.0");
  EXPECT_EQ(v["catch_up"]["reports_only"], true);
  EXPECT_EQ(
      v["catch_up"]["sentence"],
      "Reminder fees and late-payment interest now get a group of their own in your reports. There is a new "
      "screen for what you own and owe. Updating asks you, in question cards, where you keep savings, funds, "
      "pension and loans; the screen fills in once you have answered and those places have been read, which "
      "can mean signing in to them. This version writes your reports in a new way and reads more from your "
      "banks: the reports can be rewritten first, with no sign-in, and the rest needs you to sign in again. "
      "Until you update, your reports stay as the earlier version wrote them.");

  // A fetch-only offer: the reshape changes are done.
  in.round_text = "---\nskill_changes: [0.2.0-late-fees, 0.2.0-unknown]\n---\n";
  v = home_activity(in);
  // reports_only needs both kinds of change; with the reshape ones recorded as done, a fetch alone
  // remains.
  EXPECT_EQ(v["catch_up"]["reports_only"], false);
  EXPECT_TRUE(v["catch_up"]["sentence"].get<std::string>().ends_with(
      "This version reads more from your banks than the one that wrote your reports, so updating means "
      "signing in "
      "to them again. Until you update, your reports stay as the earlier version wrote them."));

  // Put off in this process: no card, but the page knows one waits.
  in.put_off = {"0.2.0"};
  v = home_activity(in);
  EXPECT_EQ(v["catch_up"], nullptr);
  EXPECT_EQ(v["catch_up_put_off"], true);

  // Held while the round runs, and never before anything is written.
  in.put_off.clear();
  // The put-off list was emptied first, so the running session alone holds the card back.
  in.sessions = running_round();
  EXPECT_EQ(home_activity(in)["catch_up"], nullptr);
  // While a round runs, the put-off search is skipped as well, so the flag stays false although an
  // offer exists.
  EXPECT_EQ(home_activity(in)["catch_up_put_off"], false);
  in.sessions = RoundSessions{};
  in.report_text.reset();
  EXPECT_EQ(home_activity(in)["catch_up"], nullptr);
  // Puts a report back, so that the demo flag is the one thing left to suppress the card.
  in.report_text = "x";
  in.demo = true;
  EXPECT_EQ(home_activity(in)["catch_up"], nullptr);
}

}  // namespace
}  // namespace tavrin::desktop::money
