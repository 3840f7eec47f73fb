// The person's consent to a report's follow-up, kept in the service's memory. Starting a
// follow-up diagnosis grants it for that report; the agent's submission must take a use of it
// first, so the agent never vouches for the person's consent itself. A grant lasts 30 minutes and
// covers two submissions: the one the person asked for and the one retry the session may make.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tavrin::daemon::support {

inline constexpr std::chrono::minutes kFollowUpApprovalLife{30};
inline constexpr int kFollowUpApprovalUses = 2;

class FollowUpApprovals {
 public:
  using Clock = std::chrono::steady_clock;

  // A fresh grant for `report`, replacing an earlier one, for the follow-up's `session` (empty:
  // any caller's); lapsed grants are forgotten.
  void grant(const std::string& report, Clock::time_point now = Clock::now(), std::string session = {});
  // True, and one use fewer, when `report` holds a grant that has uses left and has not lapsed,
  // and `caller` (the session whose door the call came through; none: a call through no door) may
  // take it: a session other than the follow-up's never does.
  bool take(const std::string& report, Clock::time_point now = Clock::now(),
            const std::optional<std::string>& caller = std::nullopt);

 private:
  struct Grant {
    Clock::time_point until;
    int uses = 0;
    std::string session;
  };
  std::mutex mu_;
  std::map<std::string, Grant> grants_;
};

}  // namespace tavrin::daemon::support
