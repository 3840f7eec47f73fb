/*
 * Turns a snapshot of run facts into one status line with its flags, and writes that result as
 * JSON. decide_run_liveness picks the text and passes it through liveness_line_cut whichever
 * branch chose it. Nothing is kept between calls and the clock arrives with the facts, so equal
 * facts give equal results.
 */
#include "desktop/run_liveness.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "codec/json_text_sink.h"
#include "text/trim.h"
#include "text/truncate.h"

namespace tavrin::desktop {

namespace {

constexpr std::size_t kLineClusters = 96;

// The later of the two nudges that were made; none when neither was.
std::optional<std::int64_t> last_nudge(std::int64_t steer, std::int64_t answer) {
  if (steer == 0 && answer == 0) return std::nullopt;
  if (steer == 0) return answer;
  if (answer == 0) return steer;
  return std::max(steer, answer);
}

}  // namespace

RunLiveness decide_run_liveness(const LivenessFacts& f) {
  RunLiveness out;
  out.sessions_known = f.sessions.has_value();
  auto working = [&out](std::string_view text) {
    out.line = std::string(text);
    out.working = true;
  };
  if (f.sessions) {
    // The lower bound keeps a steer stamped ahead of the clock from counting as fresh.
    const bool steered_recently =
        f.last_steer_at != 0 && f.now - f.last_steer_at >= 0 && f.now - f.last_steer_at <= kSteerWindowSecs;
    if (*f.sessions > 0 || steered_recently) {
      const auto nudge = last_nudge(f.last_steer_at, f.last_answer_at);
      // An activity written before the person's latest word does not answer it yet.
      const bool stale = nudge && f.updated_at && *f.updated_at < *nudge;
      // With no nudge or no known write time the activity is never stale; one written in the
      // nudge's own second still shows.
      const std::string_view trimmed = text::trim(f.activity);
      working(stale || trimmed.empty() ? kLivenessAcknowledging : trimmed);
    } else if (f.status == "running") {
      out.line = std::string(kLivenessStopped);
      out.stopped = true;
    } else {
      out.line = std::string(kLivenessIdle);
    }
  } else if (!f.activity.empty()) {
    // Without a session count, nudges and status are ignored and the text is not trimmed.
    working(f.activity);
  } else {
    out.line = std::string(kLivenessIdle);
  }
  out.line = liveness_line_cut(out.line);
  return out;
}

std::string liveness_line_cut(std::string_view line) {
  const std::string_view head = text::first_clusters(line, kLineClusters);
  // Equal sizes mean nothing was cut off, so no ellipsis is added.
  if (head.size() == line.size()) return std::string(line);
  std::string_view kept = head;
  // A head without a blank is kept whole, even mid-word.
  if (const auto blank = kept.rfind(' '); blank != std::string_view::npos)
    kept = text::trim_end(kept.substr(0, blank));
  return std::string(kept) + "\u2026";
}

std::string run_liveness_json(const RunLiveness& l) {
  nlohmann::ordered_json j;
  j["line"] = l.line;
  j["stopped"] = l.stopped;
  j["working"] = l.working;
  j["sessions_known"] = l.sessions_known;
  return codec::dump_json(j);
}

}  // namespace tavrin::desktop
