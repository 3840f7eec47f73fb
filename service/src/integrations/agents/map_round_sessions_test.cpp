/*
 * Runs the stopping of a map's rounds against an in-memory host, comparing the names answered with
 * the kills the host recorded.
 */
#include "integrations/agents/map_round_sessions.h"

#include <gtest/gtest.h>

#include <set>

#include "integrations/agents/session_host.h"

namespace tavrin::integrations::agents {
namespace {

// A multiplexer in memory: its listing can fail, and a kill of a name in `refuse_kill` fails.
class ListedSessionsHost final : public SessionHost {
 public:
  std::vector<std::string> live;
  bool listing_fails = false;
  std::set<std::string> refuse_kill;
  std::vector<std::string> killed;

  std::string_view name() const override { return "memory"; }
  Result<std::string> start_session(const SessionStartRequest&) override { return fail("not here"); }
  Result<std::vector<std::string>> list_sessions() override { return live; }
  Result<std::vector<std::string>> list_round_sessions() override {
    if (listing_fails) return fail("no server");
    return live;
  }
  Result<void> send_answer(std::string_view, std::string_view) override { return fail("not here"); }
  // A kill is only recorded, and the name stays in `live`, so later calls in the same test see the
  // full list again.
  Result<void> kill_session(std::string_view session) override {
    if (refuse_kill.contains(std::string(session))) return fail("cannot kill");
    killed.emplace_back(session);
    return {};
  }
  Result<std::string> capture_pane(std::string_view) override { return fail("not here"); }
};

// Three names match "acme" exactly: those ending in 20, 22 and 10. The kill of 22 is refused,
// which leaves two, in listing order. "Acme" differs by case, and the name ending in 24 carries no
// map.
TEST(StopMapRoundSessionsTest, KillsOnlyTheRoundsOfThatExactMap) {
  ListedSessionsHost host;
  host.live = {
      "qbl-dreamer-growth-round--acme-v6efd14a7-20",
      "qbl-dreamer-growth-round--acme-co-v6efd14a7-21",  // another map whose slug begins alike
      "qbl-dreamer-studio--acme-v6efd14a7-22",
      "qbl-troubleshoot--acme-v6efd14a7-23",  // not a round
      "qbl-dreamer-growth-round-v6efd14a7-24",
      "tv-dreamer-growth-round--acme-v6efd14a7-10",
      "qbl-dreamer-growth-round--Acme-v6efd14a7-25",
  };
  host.refuse_kill = {"qbl-dreamer-studio--acme-v6efd14a7-22"};
  EXPECT_EQ(stop_map_round_sessions(host, "acme"),
            (std::vector<std::string>{"qbl-dreamer-growth-round--acme-v6efd14a7-20",
                                      "tv-dreamer-growth-round--acme-v6efd14a7-10"}));
  EXPECT_EQ(host.killed.size(), 2u);

  host.killed.clear();
  // An empty slug must not match the round that has no map.
  EXPECT_TRUE(stop_map_round_sessions(host, "").empty());
  EXPECT_TRUE(host.killed.empty());
  // The matching names are still in `live`, so only the failed listing can explain the empty
  // answer.
  host.listing_fails = true;
  EXPECT_TRUE(stop_map_round_sessions(host, "acme").empty());
  EXPECT_TRUE(host.killed.empty());
}

}  // namespace
}  // namespace tavrin::integrations::agents
