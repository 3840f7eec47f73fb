/*
 * Compares the exact text of daemon_banner_json with the JSON wanted for nine supervisor states.
 * Each row of one table pairs a BannerState, the person's stop and a pause with its text, and the
 * loop runs them against a fixed clock of 1000. The rows also pin the precedence: no probe yet or
 * a stop by the person hides a pause, while a pause shows even when the service answers.
 */
#include "desktop/daemon_commands.h"

#include <gtest/gtest.h>

namespace tavrin::desktop {
namespace {

TEST(DaemonBanner, FromWhatTheSupervisorFound) {
  auto state = [](Answering a, std::optional<std::uint64_t> since, bool restarting) {
    BannerState s;
    s.answering = a;
    s.since = since;
    s.restarting = restarting;
    return s;
  };
  // The 10s in the detail is the clock less `since`: 1000 - 990 = 10. Key order counts, as the
  // reply is compared as a string.
  const std::string not_answering_10 =
      R"({"level":"warn","title":"The background helper stopped responding","detail":"The background helper is running )"
      R"(but has stopped answering for 10s. Restart it if this does not clear on its own.","action":"restart",)"
      R"("reveal_log":true,"report":true})";
  const std::string restarting =
      R"({"level":"info","title":"Restarting the background helper","detail":"The background helper is starting again. )"
      R"(This takes a moment.","action":"none","reveal_log":false,"report":false})";
  const std::string paused =
      R"({"level":"stopped","title":"The background helper keeps stopping","detail":"The background helper has stopped )"
      R"(several times and is not restarting on its own. Nothing it had already done is lost. Restart it, or open the )"
      R"(log to see why.","action":"restart","reveal_log":true,"report":true})";
  struct Case {
    std::string name;
    BannerState state;
    bool user_stopped;
    std::optional<std::uint64_t> pause;
    std::string want;
  } cases[] = {
      {"before the first probe", state(Answering::unknown, 1, false), false, 5, "null"},
      {"stopped by the person", state(Answering::no, 1, false), true, 5, "null"},
      {"paused, even while answering", state(Answering::yes, std::nullopt, false), false, 5, paused},
      {"answering", state(Answering::yes, std::nullopt, false), false, std::nullopt, "null"},
      {"silent for 5 s", state(Answering::no, 995, false), false, std::nullopt, "null"},
      {"silent for 9 s", state(Answering::no, 991, false), false, std::nullopt, "null"},
      {"silent for 10 s", state(Answering::no, 990, false), false, std::nullopt, not_answering_10},
      {"restarting after 10 s", state(Answering::no, 990, true), false, std::nullopt, restarting},
      {"restarting after 3 s", state(Answering::no, 997, true), false, std::nullopt, "null"},
  };
  // `since` 991 gives 9 s and no banner, 990 gives 10 s and one. A restart changes the words but
  // not that wait: 997 is 3 s, still null.
  for (const auto& c : cases)
    EXPECT_EQ(daemon_banner_json(c.state, c.user_stopped, c.pause, 1000), c.want) << c.name;
}

}  // namespace
}  // namespace tavrin::desktop
