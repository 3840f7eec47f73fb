// What the map home says of a map's scan (the agent round that keeps a map up to date), read from
// the service's sessions reply (GET /dreamer/sessions; its rows of live sessions are
// map_scan_sessions, agent_sessions/sessions_reply.h): what holds the scan back, when its session
// started and last moved, and the one status line under the map. Pure, and none of it fails: a
// member of the reply that is missing or of another type counts as absent. The texts are fixed
// English, not the catalogs'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "decisions/agent_sessions/sessions_reply.h"

namespace tavrin::decisions {

enum class ScanHoldState { signed_out, restarting, retrying, limit };

struct MapScanHold {
  ScanHoldState state = ScanHoldState::signed_out;
  std::optional<std::int64_t> next_try;  // only from a held round
  std::optional<std::string> resets_at;  // only for a usage limit
  friend bool operator==(const MapScanHold&, const MapScanHold&) = default;
};

// A held map-scan round of the selected map first ("reason" "no_answer" restarts, another text
// retries, none or "signed_out" is signed out), else a usage limit on such a round's session.
// An entry without a "map" text belongs to every map; one with a map only to that map, so with
// no map selected it holds nothing.
std::optional<MapScanHold> map_scan_hold(const nlohmann::json& reply, const std::optional<std::string>& map);

struct MapScanTimes {
  std::optional<std::int64_t> moved_at;
  std::optional<std::int64_t> spawned_at;
  std::optional<std::string> now;
  friend bool operator==(const MapScanTimes&, const MapScanTimes&) = default;
};

// The first map-scan session of the selected map in "parsed", with its "progress" entry's times.
std::optional<MapScanTimes> map_scan_times(const nlohmann::json& reply,
                                           const std::optional<std::string>& map);

enum class HoldKind { none, signed_out, limit, retrying, restarting };

// What the map home prepares for the status line.
struct MapRunLineInput {
  bool ask_known = false;  // the map's latest ask exists and its asked_at read
  std::int64_t asked_at = 0;
  std::optional<std::int64_t> dismissed;  // the asked_at of the reply the person dismissed
  HoldKind hold_kind = HoldKind::none;
  std::optional<std::string> hold_text;  // the engine's name, or the clock time of the reset or retry
  std::string today;
  std::string view_word;                // the edition's word for the map view
  std::optional<std::string> ask_time;  // "HH:MM"
  std::optional<std::string> ask_text;
  std::optional<std::string> last_update;  // "YYYY-MM-DD"
  std::optional<std::string> answer;
  bool running = false;
  bool done = false;
  bool has_card = false;
};

// The line under a map that says what its scan does: a decision waiting, the work on an ask, the
// reply to it, the last update, or what holds the scan and when it goes on.
std::string map_run_line(const MapRunLineInput& input);

// `text` trimmed; longer than `n` characters, its first n - 1 and "…".
std::string clip_text(std::string_view text, std::size_t n);

// A session's time as the page's clock shows it (`offset_minutes` east of UTC): "HH:MM" on the
// day of `now_secs` there, else "YYYY-MM-DD HH:MM". None without a time, or for one too far
// out to shift.
std::optional<std::string> progress_time_text(std::optional<std::int64_t> secs, std::int64_t offset_minutes,
                                              std::int64_t now_secs);

}  // namespace tavrin::decisions
