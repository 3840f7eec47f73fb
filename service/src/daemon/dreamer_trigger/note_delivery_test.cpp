// The person's note for a round that already runs: typed in under the delivery lock, refused
// with its error while the round still runs, held when the round is finishing, and the held
// note's second try once the round has ended (or its drop).
#include "daemon/dreamer_trigger/note_delivery.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <future>

#include "daemon/dreamer_trigger/held_note_store.h"
#include "daemon/dreamer_trigger/held_notes.h"
#include "daemon/dreamer_trigger/trigger_test_fixture.h"
#include "integrations/agents/note_delivery_lock.h"
#include "testing/log_lines.h"
#include "utils/async/rw_lock.h"

namespace tavrin::daemon::dreamer_trigger {
namespace {

using nlohmann::json;
using test_support::TriggerTest;

constexpr std::string_view kRound = "qbl-dreamer-narrative-v12345678-100";
// A different session name is enough for the held-note task to treat kRound as ended.
constexpr std::string_view kNextRound = "qbl-dreamer-narrative-v12345678-200";

class NoteDeliveryTest : public TriggerTest {
 protected:
  void SetUp() override {
    TriggerTest::SetUp();
    // A round is live from the beginning of each test here, so a trigger meets it instead of
    // starting one.
    standins_.running = std::string(kRound);
  }
  // Polls until `done` holds, for what nothing announces (a task's later step).
  template <class F>
  bool eventually(F done) {
    // The 30 seconds only bound a failing test; a condition that comes true ends the wait at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
};

TEST_F(NoteDeliveryTest, ANoteIsTypedIntoTheRunningRoundAndABlankOneIsNot) {
  tavrin::testing::LogLines log("tavrin::daemon::dreamer_trigger");
  // A note of blanks counts as no note: the answer is still ok, but reports the running round and
  // types nothing.
  EXPECT_EQ(trigger({.note = " \t "}),
            (json{{"cadence", "narrative"},
                  {"map", nullptr},
                  {"message", "A narrative round is already running (" + std::string(kRound) +
                                  "); nothing new was started."},
                  {"ok", true},
                  {"outcome", "already-running"},
                  {"session", kRound}}));
  EXPECT_TRUE(standins_.typed_so_far().empty());

  // A request's own map is read and not used: the round is the cadence's, named for no map.
  EXPECT_EQ(trigger({.note = "  Look at March \n", .map = "acme"}),
            (json{{"cadence", "narrative"},
                  {"map", nullptr},
                  {"message",
                   "Your note was typed into the running narrative round (" + std::string(kRound) + ")."},
                  {"ok", true},
                  {"outcome", "delivered"},
                  {"session", kRound}}));
  // The blanks and the line break around the note are gone, and the mark in front tells the agent
  // who wrote it.
  EXPECT_EQ(standins_.typed_so_far(), (std::vector<std::pair<std::string, std::string>>{
                                          {std::string(kRound), "[Note from the user] Look at March"}}));
  EXPECT_TRUE(
      log.has("Delivered the person's note into live session " + std::string(kRound) + " (typed into)"));
  // Reaching a live round neither starts a round nor looks up a program.
  EXPECT_TRUE(standins_.starts.empty());
  EXPECT_EQ(standins_.program_lookups, 0);
}

TEST_F(NoteDeliveryTest, AFailedTypingIsRefusedWhileTheRoundRunsAndHeldOnceItIsGone) {
  tavrin::testing::LogLines log("tavrin::daemon::dreamer_trigger");
  // Typing now fails while the round stays live and has not signalled, so the failure goes back to
  // the sender with its full chain.
  standins_.typing_error = "no pane";
  EXPECT_EQ(trigger({.note = "hi"}),
            (json{{"cadence", "narrative"},
                  {"map", nullptr},
                  {"error",
                   "A narrative round is running (" + std::string(kRound) +
                       "), and your note could not be typed into it: Failed to send text to tmux session: no "
                       "pane. Try again in a minute."},
                  {"ok", false},
                  {"outcome", "not-delivered"},
                  {"session", kRound}}));

  // The round went away while its note was typed: the note waits for the next round.
  TriggerEnv env = test_support::standin_env(standins_);
  env.held_poll = std::chrono::milliseconds(10);
  // Keeps the original function before env.find_running is replaced, so the new one can call it
  // without calling itself.
  auto look = env.find_running;
  int looks = 0;
  // Look 1 is the trigger's and finds the round. Look 2 follows the failed typing and finds none,
  // so the note is held. Look 3 is the task's and ends its wait, and look 4, in the second run,
  // finds nothing live, so a new round starts.
  env.find_running = [look, &looks](std::string_view c, const std::optional<std::string>& p,
                                    const std::optional<std::string>& m) -> std::optional<std::string> {
    // The first look finds the round, every later one finds it gone.
    if (looks++ == 0) return look(c, p, m);
    return std::nullopt;
  };
  // Set up before the trigger, because the task runs on its own and could log the line before the
  // test gets to wait for it.
  auto retried = log.when("Held note after " + std::string(kRound) + " ended: Started a new narrative round");
  const json held = trigger_with({.note = "hi"}, env);
  EXPECT_EQ(held.value("outcome", ""), "held");
  EXPECT_TRUE(log.has(std::string(kRound) +
                      " is finishing (the note could not be typed into it: Failed to send text "
                      "to tmux session: no pane); holding the note for the next round"));
  // The wait also keeps `looks` alive for the task, whose copy of the environment refers to it.
  ASSERT_EQ(retried.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST_F(NoteDeliveryTest, ARoundThatSignalledDoneHoldsTheNoteForTheNextRound) {
  tavrin::testing::LogLines log("tavrin::daemon::dreamer_trigger");
  // The signal alone is enough for a hold: the round is still found as live, and no typing is
  // tried.
  standins_.signalled = true;
  TriggerEnv env = test_support::standin_env(standins_);
  env.held_poll = std::chrono::milliseconds(10);
  auto retried = log.when("Held note after " + std::string(kRound) + " ended: ");
  // The round of one map, as the maps route names it: the held note goes to that map's next round.
  EXPECT_EQ(trigger_with({.note = "Look at March"}, env, NoteAuthor::person, "acme"),
            (json{{"cadence", "narrative"},
                  {"map", "acme"},
                  {"message",
                   "The narrative round for map `acme` (" + std::string(kRound) +
                       ") is finishing, so your note is held: a new narrative round for map `acme` starts "
                       "with it as its instruction once that one has ended. `round_status` shows it."},
                  {"ok", true},
                  {"outcome", "held"},
                  {"session", kRound}}));
  EXPECT_TRUE(standins_.typed_so_far().empty());
  EXPECT_TRUE(log.has(std::string(kRound) +
                      " is finishing (it has signalled done); holding the note for the next round"));

  // While the round runs the held note waits; another round of the cadence counts as its end.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(standins_.mu);
    return standins_.lookups.size() >= 4;
  }));
  {
    // Both values change under one lock. If the next round showed up while the signal was still
    // set, the second run would hold the note again instead of typing it.
    std::lock_guard lock(standins_.mu);
    standins_.signalled = false;
    standins_.running = std::string(kNextRound);
  }
  ASSERT_EQ(retried.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(log.has("Held note after " + std::string(kRound) +
                      " ended: Your note was typed into the running narrative round for map `acme` (" +
                      std::string(kNextRound) + ")."));
  // One typing in all, into the next round; the finishing round got nothing.
  EXPECT_EQ(standins_.typed_so_far(), (std::vector<std::pair<std::string, std::string>>{
                                          {std::string(kNextRound), "[Note from the user] Look at March"}}));
  std::lock_guard lock(standins_.mu);
  // The parts are cadence, period and map, with "-" for no period. The task's looks and the second
  // run must ask for the same round as the first trigger did.
  for (const std::string& lookup : standins_.lookups) EXPECT_EQ(lookup, "narrative|-|acme");
}

// A round's note reaches the round it goes to as a round's, typed in at once or held for the next.
TEST_F(NoteDeliveryTest, ARoundsNoteStaysARoundsTypedInOrHeld) {
  tavrin::testing::LogLines log("tavrin::daemon::dreamer_trigger");
  // The mark differs from the one for a person's note, so an agent cannot take a round's words for
  // the user's.
  const std::string marked = "[Note from an agent round, not from the user] Approve the bill";
  EXPECT_EQ(trigger({.note = "Approve the bill"}, NoteAuthor::round).value("outcome", ""), "delivered");
  EXPECT_TRUE(
      log.has("Delivered an agent round's note into live session " + std::string(kRound) + " (typed into)"));

  standins_.signalled = true;
  TriggerEnv env = test_support::standin_env(standins_);
  env.held_poll = std::chrono::milliseconds(10);
  auto retried = log.when("Held note after " + std::string(kRound) + " ended: ");
  EXPECT_EQ(trigger_with({.note = "Approve the bill"}, env, NoteAuthor::round).value("outcome", ""), "held");
  // The entry can be read here because kRound is still live, so the task is still waiting and has
  // not settled it.
  ASSERT_FALSE(held_notes().snapshot().empty());
  // New notes go to the end of the list, so back() is the one just held. The store is shared by
  // the whole process and may have others in it.
  EXPECT_TRUE(held_notes().snapshot().back().from_round);
  {
    std::lock_guard lock(standins_.mu);
    standins_.signalled = false;
    standins_.running = std::string(kNextRound);
  }
  ASSERT_EQ(retried.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // The same marked text reaches both rounds: the author came through the hold, and the mark was
  // not put on twice.
  EXPECT_EQ(standins_.typed_so_far(), (std::vector<std::pair<std::string, std::string>>{
                                          {std::string(kRound), marked}, {std::string(kNextRound), marked}}));
}

TEST_F(NoteDeliveryTest, AHeldNoteWhoseRoundNeverEndsIsDroppedAndSaidSo) {
  tavrin::testing::LogLines log("tavrin::daemon::dreamer_trigger", log::Level::error);
  standins_.signalled = true;
  TriggerEnv env = test_support::standin_env(standins_);
  env.held_poll = std::chrono::milliseconds(10);
  // Hold times are whole seconds, so a fresh hold may already count as up to 999 ms old and pass
  // this limit on the first look. The test therefore expects the drop, not a certain number of
  // looks.
  env.held_limit = std::chrono::milliseconds(100);
  auto dropped =
      log.when("Held note for " + std::string(kRound) + ": the round did not end within 15 minutes");
  // No other test in this file uses the "weekly" cadence, so the check of the shared store below
  // cannot trip over their notes.
  EXPECT_EQ(trigger_with({.cadence = "weekly", .note = "hi"}, env).value("outcome", ""), "held");
  ASSERT_EQ(dropped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const auto events = events_until("dreamer-trigger-error");
  ASSERT_GE(events.size(), 2u);
  // The specific event comes right before the general one. Its keys are in alphabetical order, as
  // nlohmann::json sorts them by default.
  EXPECT_EQ(events[events.size() - 2],
            "dreamer-held-note-dropped {\"cadence\":\"weekly\",\"error\":\"the round " + std::string(kRound) +
                " did not end within 15 minutes\",\"map\":null,\"session\":\"" + std::string(kRound) + "\"}");
  EXPECT_EQ(events.back(),
            R"(dreamer-trigger-error {"cadence":"weekly","error":"your held note was not delivered"})");
  // Settled: nothing is left for a restart to take up again.
  const auto held = held_notes().snapshot();
  EXPECT_TRUE(
      std::none_of(held.begin(), held.end(), [](const HeldNote& n) { return n.cadence == "weekly"; }));
  // A dropped note gets no second try: no round was started and nothing was typed.
  EXPECT_TRUE(standins_.starts.empty());
  EXPECT_TRUE(standins_.typed_so_far().empty());
}

TEST_F(NoteDeliveryTest, AHeldNoteOutlivesAStopOfTheService) {
  tavrin::testing::LogLines log("tavrin::daemon::dreamer_trigger", log::Level::warn);
  standins_.signalled = true;
  TriggerEnv env = test_support::standin_env(standins_);
  // With an hour between looks the task sleeps through the test and cannot settle the note.
  env.held_poll = std::chrono::hours(1);
  EXPECT_EQ(trigger_with({.note = "hi"}, env).value("outcome", ""), "held");
  keep_held_notes_at_stop();
  // The capture starts at warning level, so the info line about the hold is not in it and the
  // stop's line must be the only one.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Held note for " + std::string(kRound) +
                                                  ": the service stopped before the round ended; the note is "
                                                  "kept and goes to the next round after the service starts "
                                                  "again"});
  // The stop only logs. The entry, with its session, text and id, is what the next start needs to
  // take the note up again.
  const auto kept = held_notes().snapshot();
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back().session, kRound);
  EXPECT_EQ(kept.back().request.note, "hi");
  EXPECT_FALSE(kept.back().id.empty());
}

TEST_F(NoteDeliveryTest, TypingsTakeTheDeliveryLockOneAtATime) {
  // The same lock that type_under_delivery_lock takes, so the test can see from outside whether a
  // typing holds it.
  auto& lock = integrations::agents::note_delivery_lock();
  std::promise<void> open;
  // Typing waits on this future, so the test decides how long the first one keeps the lock.
  standins_.typing_gate = open.get_future().share();
  TriggerEnv env = test_support::standin_env(standins_);
  // Each trigger waits for its answer, so each needs a thread of its own while the test looks on.
  auto first = std::async(std::launch::async, [&] { return trigger_with({.note = "one"}, env); });
  ASSERT_TRUE(eventually([&] { return standins_.typed_so_far().size() == 1; }));
  EXPECT_FALSE(lock.try_write());  // held for the typing
  auto second = std::async(std::launch::async, [&] { return trigger_with({.note = "two"}, env); });
  // The second note's look for the live round does not wait for the first typing; its own does.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard held(standins_.mu);
    return standins_.lookups.size() == 2;
  }));
  // A short wait that must run out: the second note has no answer while the first typing is held
  // up.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_EQ(standins_.typed_so_far().size(), 1u);
  // Opens the gate for both, since a shared future stays ready once it is set.
  open.set_value();
  EXPECT_EQ(first.get().value("outcome", ""), "delivered");
  EXPECT_EQ(second.get().value("outcome", ""), "delivered");
  EXPECT_EQ(standins_.typed_so_far().size(), 2u);
  // The highest number of typings seen at once; 2 would mean that the lock had let them overlap.
  EXPECT_EQ(standins_.typing_most.load(), 1);
  // Both typings have given the lock back, so it can be taken again.
  EXPECT_TRUE(lock.try_write());
}

}  // namespace
}  // namespace tavrin::daemon::dreamer_trigger
