// The one status line under the letter while the service's agent works on a period: what the
// run is doing, that the person's last word is being acted on, that nothing runs, or that the run
// stopped. The decision is pure, so every case can be tried without a service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::desktop {

inline constexpr std::string_view kLivenessAcknowledging = "Got it \u2014 going back in now.";
inline constexpr std::string_view kLivenessIdle =
    "Nothing running just now \u2014 nothing is waiting on one.";
inline constexpr std::string_view kLivenessStopped = "It stopped. Nothing it had already found is lost.";

// A steer counts as fresh for this many seconds, so the line acknowledges the words before the
// service reports a session for the new round.
inline constexpr std::int64_t kSteerWindowSecs = 120;

// What the liveness line is decided from. Times are seconds since 1970; 0 for a nudge never made.
struct LivenessFacts {
  std::optional<std::uint64_t> sessions;  // live agent sessions; none when the service did not say
  std::int64_t last_steer_at = 0;
  std::int64_t last_answer_at = 0;
  std::int64_t now = 0;
  std::string_view status;                 // the run's status, compared exactly
  std::string_view activity;               // the run's own activity line
  std::optional<std::int64_t> updated_at;  // when the run was last written; none when unknown
};

struct RunLiveness {
  std::string line;  // already cut to the line's length
  bool stopped = false;
  bool working = false;
  bool sessions_known = false;
};

RunLiveness decide_run_liveness(const LivenessFacts& facts);

// A line of more than 96 user-perceived characters keeps its first 96, cut before the last blank
// among them (trailing white space dropped), then "…"; shorter lines stay whole.
std::string liveness_line_cut(std::string_view line);

// {"line","stopped","working","sessions_known"} in that order.
std::string run_liveness_json(const RunLiveness& liveness);

}  // namespace tavrin::desktop
